# SPDX-License-Identifier: MIT
# bash completion for quorril-cli: its options, their named values and
# widths, and file names for INPUT and OUTPUT.

_quorril_cli() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -r | --read-bits | -w | --write-bits)
            COMPREPLY=($(compgen -W '{1..32}' -- "$cur"))
            return
            ;;
        -o | --op)
            COMPREPLY=($(compgen -W 'and or xor' -- "$cur"))
            return
            ;;
        -p | --pad)
            COMPREPLY=($(compgen -W '0 1 sign' -- "$cur"))
            return
            ;;
        --bit-order)
            COMPREPLY=($(compgen -W 'msb lsb' -- "$cur"))
            return
            ;;
        --unit-order)
            COMPREPLY=($(compgen -W 'big little native' -- "$cur"))
            return
            ;;
        -m | --mask | --pre | --post | --skip | --count | --peek | -j | --jobs)
            # A number or bit string of the user's own: nothing to offer.
            return
            ;;
        -h | --help | --version)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help --version --guess --plot -r --read-bits -w --write-bits
            -m --mask -o --op -p --pad --pre --post --bit-order --unit-order --skip
            --count --peek --whole-groups -j --jobs -i --in-place --no-fsync -q --quiet
            --layout' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # INPUT and OUTPUT: file names, or - for the standard streams.
    _filedir
} &&
    complete -F _quorril_cli quorril-cli
