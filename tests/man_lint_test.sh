#!/bin/sh
# The manual page formats without a single warning: groff with every warning enabled, tables
# preprocessed, on the terminal device man uses, so that a table wider than the line shows too.
#
#   man_lint_test.sh GROFF MANUAL_PAGE
warnings=$("$1" -t -man -Tutf8 -ww -z "$2" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  echo "groff status $status:"
  echo "$warnings"
  exit 1
fi
echo "no warning from groff -t -man -ww"
