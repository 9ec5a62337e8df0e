#!/usr/bin/env bash
# Makes the shells' completion from the option table (tools/completion/options):
#   generate.sh TABLE BASH_TEMPLATE OUT_DIR
# writes OUT_DIR/talvo (bash: the template with each @OPTIONS:COMMAND@ replaced
# by the command's option names), OUT_DIR/_talvo (zsh) and OUT_DIR/talvo.fish
# (fish). Nothing but bash itself is needed.
set -eu
table=$1 template=$2 out=$3
mkdir -p "$out"

commands=()
declare -A names kinds positional
while read -r command spellings kind rest; do
    [[ -z ${command:-} || $command == '#'* ]] && continue
    [[ -v "names[$command]" || -v "positional[$command]" ]] || commands+=("$command")
    if [[ $spellings == @ ]]; then
        positional[$command]="$kind ${rest:-}"
        continue
    fi
    [[ -z ${kind:-} || -n ${rest:-} ]] && { echo "generate.sh: $table: bad line: $command $spellings" >&2; exit 1; }
    names[$command]+="${names[$command]:+ }${spellings//,/ }"
    for name in ${spellings//,/ }; do kinds["$command $name"]=$kind; done
done < "$table"

# ---- bash: the template's hand-written logic, its option lists from the table
bash_file=$out/talvo.tmp
cp "$template" "$bash_file"
for command in "${commands[@]}"; do
    sed -i "s|@OPTIONS:$command@|${names[$command]}|g" "$bash_file"
done
if grep -q '@OPTIONS:' "$bash_file"; then
    echo "generate.sh: $template: an @OPTIONS:...@ of no command in the table" >&2
    exit 1
fi
mv "$bash_file" "$out/talvo"

# ---- zsh: one _arguments call a command
zsh_action()
{
    local kind=$1
    case $kind in
        text) echo ' ' ;;
        motion) echo '_talvo_motions' ;;
        files:*) echo "_files -g '*.(${kind#files:})(-.)'" ;;
        dirs) echo '_files -/' ;;
        words:*) echo "(${kind#words:})" | tr '|' ' ' ;;
        layers) echo '_talvo_layers' ;;
        beds-and-shapes) echo '_talvo_beds_and_shapes' ;;
        any) echo '_files' ;;
    esac
}
{
    echo "#compdef ${commands[*]}"
    cat <<'EOF'
# zsh completion of the TALVO commands, made by tools/completion/generate.sh
# from the option table that the bash completion is made from too.

# The motions of the description given earlier on the line, as the
# inspector lists them.
_talvo_motions()
{
    local word bed
    for word in ${words[2,CURRENT-1]}; do
        word=${(Q)word}
        word=${~word}
        [[ $word == *.bed ]] && bed=$word
    done
    [[ -n $bed && -r $bed ]] && (( $+commands[talvo_inspect] )) || return 1
    local -a motions
    motions=(root ${(f)"$(talvo_inspect $bed 2>/dev/null |
        sed -n '/^motions: /,/^$/s/^  "\(.*\)" [0-9]* limbs, [0-9]* poses$/\1/p')"})
    compadd -a motions
}

_talvo_layers()
{
    _values -s , layer shape skeleton axes none
}

# The descriptions and the shape files (IFF forms of type REAL, whatever
# their names).
_talvo_beds_and_shapes()
{
    local -a shapes
    local file
    for file in ${PREFIX}*(N-.); do
        [[ $file != *.bed && $(head -c 12 -- $file 2>/dev/null | tail -c +9) == REAL &&
            $(head -c 4 -- $file) == FORM ]] && shapes+=($file)
    done
    # Not _files: where no description matches it would offer every file.
    _path_files -g '*.bed(-.)'
    _path_files -/
    (( $#shapes )) && compadd -f -a shapes
    return 0
}

EOF
    echo '_talvo()'
    echo '{'
    echo '    case $service in'
    for command in "${commands[@]}"; do
        echo "        $command)"
        printf '            _arguments -S'
        for name in ${names[$command]}; do
            [[ $name == -- ]] && continue
            kind=${kinds["$command $name"]}
            if [[ $kind == - ]]; then
                printf " \\\\\n                '%s'" "$name"
            else
                message=${name#-}
                printf " \\\\\n                '%s:%s:%s'" "$name" "${message#-}" "$(zsh_action "$kind" | sed "s/'/'\\\\''/g")"
            fi
        done
        read -ra args <<< "${positional[$command]:-}"
        for ((i = 0; i < ${#args[@]}; i++)); do
            star=
            ((i == ${#args[@]} - 1)) && star='*'
            printf " \\\\\n                '%s:argument:%s'" "$star" "$(zsh_action "${args[i]}" | sed "s/'/'\\\\''/g")"
        done
        printf '\n            ;;\n'
    done
    echo '    esac'
    echo '}'
    echo
    echo '_talvo "$@"'
} > "$out/_talvo"

# ---- fish: one complete line an option
fish_arguments()
{
    local kind=$1
    case $kind in
        text) echo "-x" ;;
        motion) echo "-x -a '(__talvo_motions)'" ;;
        files:*) echo "-x -a '(__talvo_files ${kind#files:})'" | tr '|' ' ' ;;
        dirs) echo "-x -a '(__talvo_files)'" ;;
        words:*) echo "-x -a '${kind#words:}'" | tr '|' ' ' ;;
        layers) echo "-x -a '(__talvo_layers)'" ;;
        beds-and-shapes) echo "-a '(__talvo_files bed; __talvo_shapes)'" ;;
        any) echo "-F" ;;
    esac
}
{
    cat <<'EOF'
# fish completion of the TALVO commands, made by tools/completion/generate.sh
# from the option table that the bash completion is made from too.
# Installed under each command's name; every file defines them all.

# The folders and the files with these extensions (none given: the folders
# only) under the token being completed.
function __talvo_files
    set -l token (commandline -ct)
    for file in $token*
        if test -d $file
            echo $file/
        else
            for extension in $argv
                if string match -q -- "*.$extension" $file
                    echo $file
                    break
                end
            end
        end
    end
end

# The shape files (IFF forms of type REAL, whatever their names).
function __talvo_shapes
    set -l token (commandline -ct)
    for file in $token*
        if test -f $file; and not string match -q -- '*.bed' $file
            and string match -q FORM (head -c 4 -- $file | string collect)
            and string match -q REAL (tail -c +9 -- $file | head -c 4 | string collect)
            echo $file
        end
    end
end

# Whether the word being completed is argument N (from 0; N+ for N or
# later) of those that are not options nor the values of the options listed
# in the first argument.
function __talvo_position --argument-names valued wanted
    set -l n 0
    set -l skip 0
    for word in (commandline -opc)[2..]
        if test $skip = 1
            set skip 0
        else if string match -q -- '-*' $word
            contains -- $word (string split ' ' -- $valued); and set skip 1
        else
            set n (math $n + 1)
        end
    end
    if string match -q -- '*+' $wanted
        test $n -ge (string trim -r -c + -- $wanted)
    else
        test $n -eq $wanted
    end
end

# The motions of the description given earlier on the line.
function __talvo_motions
    set -l bed
    for word in (commandline -opc)
        string match -q -- '*.bed' $word; and set bed $word
    end
    test -n "$bed" -a -r "$bed"; and type -q talvo_inspect; or return
    echo root
    talvo_inspect $bed 2>/dev/null | sed -n '/^motions: /,/^$/s/^  "\(.*\)" [0-9]* limbs, [0-9]* poses$/\1/p'
end

# --layers: a comma-separated list, each layer once, or none.
function __talvo_layers
    set -l token (commandline -ct)
    set -l chosen (string replace -r '[^,]*$' '' -- $token)
    for layer in shape skeleton axes
        string match -q -- "*,$layer,*" ",$chosen"; or echo $chosen$layer
    end
    test -z "$chosen"; and echo none
end

EOF
    for command in "${commands[@]}"; do
        echo "complete -c $command -f"
        for name in ${names[$command]}; do
            [[ $name == -- ]] && continue
            case $name in
                --*) flag="-l ${name#--}" ;;
                -?) flag="-s ${name#-}" ;;
                *) flag="-o ${name#-}" ;;
            esac
            kind=${kinds["$command $name"]}
            extra=
            [[ $kind != - ]] && extra=" $(fish_arguments "$kind")"
            echo "complete -c $command $flag$extra"
        done
        valued=
        for name in ${names[$command]}; do
            [[ ${kinds["$command $name"]} != - ]] && valued+="${valued:+ }$name"
        done
        read -ra args <<< "${positional[$command]:-}"
        # Each argument in its place.
        for ((i = 0; i < ${#args[@]}; i++)); do
            place=$i
            ((i == ${#args[@]} - 1)) && place=$i+
            echo "complete -c $command -n '__talvo_position \"$valued\" $place' $(fish_arguments "${args[i]}" | sed 's/^-x //')"
        done
        echo
    done
} > "$out/talvo.fish"
