#!/usr/bin/env bash
# Local demo. Until the mailer's request handling is in place it builds the tree
# and runs the engine's example program once as a CGI request.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
REQUEST_METHOD=GET QUERY_STRING='name=Demo&var=REQUEST_METHOD' GATEWAY_INTERFACE=CGI/1.1 \
  SERVER_SOFTWARE=lighttpd ./build/bin/formecho
