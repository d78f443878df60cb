#!/usr/bin/env bash
# The driver library registers nothing to run at exit: every object of static
# storage that its threads reach lives until the process ends, so the
# library imports neither __cxa_atexit (a static destructor) nor atexit.
#   exithandlers_check.sh NM LIBRARY
set -euo pipefail
nm=${1:?usage: exithandlers_check.sh NM LIBRARY}
library=${2:?usage: exithandlers_check.sh NM LIBRARY}
imports=$("$nm" -D --undefined-only "$library")
if [ -z "$imports" ]; then
  echo "no imports read from $library" >&2
  exit 1
fi
found=$(grep -Ew '__cxa_atexit|atexit' <<< "$imports" || true)
if [ -n "$found" ]; then
  echo "$library registers work to run at exit:" >&2
  echo "$found" >&2
  exit 1
fi
echo "$library imports no exit registration"
