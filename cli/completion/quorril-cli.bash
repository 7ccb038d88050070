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
        --format)
            COMPREPLY=($(compgen -W 'list mipi-raw10 mipi-raw12 mipi-raw14 mono10packed
                mono12packed mono10p mono12p v210 p010 p012 p016 iq12' -- "$cur"))
            return
            ;;
        --input-order)
            COMPREPLY=($(compgen -W 'none big16 little16 big32 little32' -- "$cur"))
            return
            ;;
        --fields | -m | --mask | --pre | --post | --skip | --count | --peek | -j | --jobs)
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
            --layout --format --fields --input-order --pack --strict' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    # INPUT and OUTPUT: file names, or - for the standard streams.
    _filedir
} &&
    complete -F _quorril_cli quorril-cli
