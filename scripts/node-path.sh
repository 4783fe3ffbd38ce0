# Sourced by the scripts: where the system's Node.js is older than 20, install-deps.sh has put
# a pinned one in .node/ of the project, and this puts it first on PATH.
for node_dir in "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"/.node/node_modules/node-linux-*/bin; do
  if [ -x "$node_dir/node" ]; then PATH="$node_dir:$PATH"; fi
done
export PATH
unset node_dir
# Debian's Node.js trusts the system's certificate store; the pinned one knows only the
# authorities built into it, so npm on it fails where the system adds one of its own (a
# proxy's, say). Debian's bundle holds them all: every node and npm started from the scripts
# trusts it too, unless the caller has chosen a file already.
if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r /etc/ssl/certs/ca-certificates.crt ]; then
  export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi
