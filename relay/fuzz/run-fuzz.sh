#!/usr/bin/env bash
# Builds the request fuzzer with clang's libFuzzer and AddressSanitizer and runs it for a
# bounded time (default 30 s): ./run-fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../src"
build="${1:?build folder}"
seconds="${2:-30}"
out="$build/relay-fuzz"
mkdir -p "$out/corpus"
# A few valid bodies to start from.
printf '%s' '{"to":"a@b.cd","scenario":1,"name":"","sex":""}' > "$out/corpus/scenario1"
printf '%s' '{"to":"x@y.z","scenario":4,"name":"李四","sex":"先生"}' > "$out/corpus/scenario4"
printf '%s' '{"to":"x@y.z","scenario":4,"name":"Parker","sex":"Mr.","language":"en"}' > "$out/corpus/scenario4-en"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined \
  -I "$src" -I "$build/generated" \
  "$here/fuzz_request.cpp" "$src/validation.cpp" "$src/log_text.cpp" "$src/mail_message.cpp" \
  -o "$out/fuzz_request"
exec "$out/fuzz_request" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$out/corpus"
