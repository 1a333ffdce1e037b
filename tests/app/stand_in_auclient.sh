#!/bin/sh
# Stands in for the update client: records its working directory and arguments, one run a
# line, in $AUCLIENT_LOG and exits with the code in $AUCLIENT_EXIT (0 when unset) for
# "/Code" and with 0 otherwise.
echo "$(pwd)|$*" >>"$AUCLIENT_LOG"
if [ "$1" = "/Code" ]; then
  exit "${AUCLIENT_EXIT:-0}"
fi
exit 0
