#!/bin/sh
# The manual page formats without a single warning: groff with every warning enabled, tables
# preprocessed, on the terminal device man uses, so that a table wider than the line shows too.
# Then every command and option that --help lists is in the page as well.
#
#   man_lint_test.sh GROFF MANUAL_PAGE TOOL
warnings=$("$1" -t -man -Tutf8 -ww -z "$2" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  echo "groff status $status:"
  echo "$warnings"
  exit 1
fi
echo "no warning from groff -t -man -ww"

# The page as plain text on one line, without the marks of bold and underlined text.
page=$("$1" -t -man -Tascii -P-cbou "$2" 2>/dev/null | tr -s ' \n' '  ')
missing=0
# The items of --help: the text of every indented two-column row, exit statuses aside.
"$3" --help | sed -n 's/^  \([^ ].*[^ ]\)  .*/\1/p' | sed 's/ *$//' | grep -v '^[0-9]$' |
  {
    while IFS= read -r item; do
      case $item in
        --names=*) want="--names=" value=${item#--names=} ;;
        *) want=$item value= ;;
      esac
      case $page in
        *"$want"*) ;;
        *) echo "--help lists [$item], the manual page does not"; missing=1 ;;
      esac
      if [ -n "$value" ]; then
        case $page in
          *"$value"*) ;;
          *) echo "the manual page does not name the source [$value]"; missing=1 ;;
        esac
      fi
    done
    exit $missing
  } || exit 1
echo "the manual page names every item of --help"
