#!/usr/bin/env bash
# Completes a command line as bash-completion does at the end of the line:
# loads bash-completion and the completion file installed for the command,
# splits the line into COMP_WORDS as readline would for these lines (at
# blanks outside quotes and not escaped by a backslash, each word as typed,
# its quotes kept), calls the function the file registered for the command and
# prints the candidates one a line, sorted, folders with a slash.
#
#   complete.sh COMPLETION_FILE 'LINE'
set -u
export LC_ALL=C
source /usr/share/bash-completion/bash_completion || exit 3
source "$1" || exit 3
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
COMP_WORDS=()
word= quote= started=
for ((i = 0; i < ${#COMP_LINE}; i++)); do
    c=${COMP_LINE:i:1}
    if [[ -z $quote && $c == ' ' ]]; then
        [[ -n $started ]] && COMP_WORDS+=("$word")
        word= started=
        continue
    fi
    started=1
    if [[ -z $quote && $c == '\' ]]; then
        word+=$c${COMP_LINE:i+1:1}
        ((i++))
        continue
    fi
    if [[ -z $quote && ($c == '"' || $c == "'") ]]; then
        quote=$c
    elif [[ $c == "$quote" ]]; then
        quote=
    fi
    word+=$c
done
COMP_WORDS+=("$word")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
command=${COMP_WORDS[0]}
function=$(complete -p "$command" 2>/dev/null | sed -n 's/.*-F \([^ ]*\).*/\1/p')
[[ -n $function ]] || { echo "no completion registered for $command" >&2; exit 3; }
COMPREPLY=()
"$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
for word in "${COMPREPLY[@]}"; do
    [[ -d $word ]] && word=$word/
    printf '%s\n' "$word"
done | sort
