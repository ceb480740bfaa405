#!/usr/bin/env bash
# Makes a certificate for "localhost" that the system trusts, for the WinHTTP transport tests
# (WinHTTP under Wine checks certificates only against the system's trust store):
#   trusted-test-cert.sh install FOLDER   a new CA, put into the trust store, signs FOLDER/localhost.pem
#                                         (key FOLDER/localhost.key); prints the CA's store file
#   trusted-test-cert.sh remove FILE      takes that CA out of the trust store again
# The CA's key is destroyed as soon as it has signed, so the trusted CA can sign nothing else; its
# name constraints allow localhost and 127.0.0.1 only, and it expires after two days.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
store=/usr/local/share/ca-certificates

case "${1:-}" in
  install)
    mkdir -p "$2"
    out=$(cd "$2" && pwd)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    (
      cd "$work"
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=Vendrel Test CA $(date +%s)-$$" -keyout ca.key -out ca.pem \
        -addext basicConstraints=critical,CA:TRUE,pathlen:0 \
        -addext keyUsage=critical,keyCertSign,cRLSign \
        -addext "nameConstraints=critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255"
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost \
        -keyout "$out/localhost.key" -out server.csr
      printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        > ext.cnf
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile ext.cnf -out "$out/localhost.pem"
      shred -u ca.key 2>/dev/null || rm -f ca.key
    ) >/dev/null 2>&1
    file="$store/vendrel-test-ca-$(date +%s)-$$.crt"
    $SUDO install -m 644 "$work/ca.pem" "$file"
    $SUDO update-ca-certificates >/dev/null 2>&1
    echo "$file"
    ;;
  remove)
    case "$2" in "$store"/vendrel-test-ca-*.crt) ;; *) echo "not a test CA: $2" >&2; exit 2 ;; esac
    $SUDO rm -f "$2"
    # --fresh: without it the links to the removed file stay behind.
    $SUDO update-ca-certificates --fresh >/dev/null 2>&1
    ;;
  *)
    echo "usage: trusted-test-cert.sh install FOLDER | remove FILE" >&2
    exit 2
    ;;
esac
