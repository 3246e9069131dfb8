# bash completion for volarin. The commands and options come from the tool's own --help, so that
# they never drift from what it accepts; only the values that its help spells in words are listed here.

_volarin_help()
{
    # The words given so far that name (sub)commands, then --help.
    "$1" "${@:2}" --help 2>/dev/null
}

_volarin()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local tool=${COMP_WORDS[0]}
    COMPREPLY=()

    # Walk the command words: each one that the help of the path so far lists as a subcommand.
    local path=() help word i
    help=$(_volarin_help "$tool")
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        [[ $word == -* ]] && continue
        if sed -n '/^Subcommands:/,/^$/p' <<<"$help" | grep -qE "^  $word( |\$)"; then
            path+=("$word")
            help=$(_volarin_help "$tool" "${path[@]}")
        fi
    done

    # The value of the option before the cursor, from the placeholder its help shows.
    if [[ $prev == -* ]]; then
        local placeholder
        placeholder=$(grep -E "^ +((-[a-zA-Z],)?$prev|$prev,--[-a-z]+)( |\$)" <<<"$help" |
            head -n 1 | sed -E 's/^ +[^ ]+ ?([^ ]*).*/\1/')
        case $prev in
        --mask)
            local flags=(off to_file to_aux timestamp) done_part=""
            [[ $cur == *,* ]] && done_part=${cur%,*},
            mapfile -t COMPREPLY < <(compgen -P "$done_part" -W "${flags[*]}" -- "${cur##*,}")
            return
            ;;
        --level)
            mapfile -t COMPREPLY < <(compgen -W "minimum optimal full" -- "$cur")
            return
            ;;
        esac
        case $placeholder in
        FILE | PATH)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        *'|'*)
            mapfile -t COMPREPLY < <(compgen -W "${placeholder//|/ }" -- "$cur")
            return
            ;;
        [0-9]*..[0-9]*)
            mapfile -t COMPREPLY < <(compgen -W "$(seq -s ' ' "${placeholder%%..*}" "${placeholder##*..}")" -- "$cur")
            return
            ;;
        "" | REQUIRED | Excludes: | Needs:) ;;
        *)
            # A number or text of the caller's own.
            return
            ;;
        esac
    fi

    local candidates
    if [[ $cur == -* ]]; then
        candidates=$(grep -oE '^ +(-[a-zA-Z],)?--[a-z][-a-z]*' <<<"$help" | sed -E 's/^ +//; s/,/ /')
    else
        candidates=$(sed -n '/^Subcommands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z][-a-z]*' | sed 's/^  //')
    fi
    mapfile -t COMPREPLY < <(compgen -W "$candidates" -- "$cur")
}

complete -F _volarin volarin
