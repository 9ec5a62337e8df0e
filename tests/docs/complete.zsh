#!/usr/bin/zsh -f
# Completes a command line as zsh's completion system does at the end of the
# line: an interactive zsh on a pseudo-terminal (zpty) with compinit and the
# folder of _talvo first in fpath is sent the line and a Tab; every candidate
# the completion functions add is printed one a line, sorted, folders with a
# slash.
#
#   complete.zsh COMPLETION_FOLDER 'LINE'
zmodload zsh/zpty || exit 3
folder=$1 line=$2
setup=$(mktemp) || exit 3
trap 'rm -f $setup' EXIT
cat > $setup <<SETUP
PROMPT=
fpath=(${(q)folder} \$fpath)
autoload -U compinit
compinit -u -D
zstyle ':completion:*' list-grouped false
zstyle ':completion:*' insert-tab false
bindkey '^I' complete-word
# Every candidate added is printed (folders marked), between two markers.
compadd () {
    local -a hits
    if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then
        builtin compadd "\$@"
        return
    fi
    builtin compadd -A hits "\$@"
    local hit
    for hit in \$hits; do
        [[ -d \$hit ]] && hit=\$hit/
        print -r -- "CANDIDATE \$hit"
    done
    builtin compadd "\$@"
}
talvo-done () { print -r -- END-OF-COMPLETION }
comppostfuncs=(talvo-done)
print -r -- READY
SETUP
zpty z zsh -f -i
zpty -w z "source ${(q)setup}"
while zpty -r z out; do [[ $out == READY* ]] && break; done
zpty -w -n z "$line"$'\t'
candidates=()
while zpty -r z out; do
    out=${out%$'\r'*}
    [[ $out == *END-OF-COMPLETION* && $out != *print* ]] && break
    # The first may follow the line as the terminal echoed it.
    [[ $out == *CANDIDATE\ * ]] && candidates+=("${out##*CANDIDATE }")
done
zpty -d z
print -rl -- ${(ou)candidates}
