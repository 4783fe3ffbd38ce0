# Sourced by the scripts: where the system's Node.js is older than 20, install-deps.sh has put
# a pinned one in .node/ of the project, and this puts it first on PATH.
for node_dir in "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"/.node/node_modules/node-linux-*/bin; do
  if [ -x "$node_dir/node" ]; then PATH="$node_dir:$PATH"; fi
done
export PATH
unset node_dir
