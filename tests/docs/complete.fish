#!/usr/bin/fish
# Completes a command line as fish does at the end of the line, the
# completion loaded from the file installed for its command (as fish's
# autoloading takes COMMAND.fish from vendor_completions.d): prints the
# candidates one a line, sorted, without their descriptions.
#
#   complete.fish COMPLETION_FOLDER 'LINE'
set -l command (string split -f1 ' ' -- $argv[2])
source $argv[1]/$command.fish; or exit 3
complete -C"$argv[2]" | string replace -r '\t.*' '' | sort -u
