# The language the mail pictures are shot in, for tools/screenshots/mail_*.sh, sourced after
# tests/notices/desktop.sh: DUSKVANE_LANGUAGE (zh-Hans, the default, zh-Hant or en). The
# desktop's programs take it from the locale, the relay's mails from the request. Pictures
# of another language than Simplified Chinese go in a folder named by it.
mail_language=${DUSKVANE_LANGUAGE:-zh-Hans}
case $mail_language in
  zh-Hans) export LANG=zh_CN.UTF-8 ;;
  zh-Hant) export LANG=zh_TW.UTF-8 ;;
  en) export LANG=en_US.UTF-8 ;;
  *) fail "no such language: $mail_language (zh-Hans, zh-Hant or en)" ;;
esac
export MAIL_LANGUAGE=$mail_language

# A native program's text in the language, by its Simplified source, from the table the
# build wrote beside the language's copy of the page.
native_text() {
  [ "$mail_language" = zh-Hans ] && { printf '%s\n' "$1"; return; }
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1], encoding="utf-8"))[sys.argv[2]])' \
    "$BUILD/locale/$mail_language/messages.json" "$1"
}

# A mail file's subject, decoded.
mail_subject() {
  /usr/bin/python3 -c 'import email, sys; from email import policy
print(email.message_from_binary_file(open(sys.argv[1], "rb"), policy=policy.default)["subject"])' "$1"
}

# The folder a language's pictures go in.
language_folder() {
  if [ "$mail_language" = zh-Hans ]; then printf '%s\n' "$1"; else printf '%s/%s\n' "$1" "$mail_language"; fi
}
