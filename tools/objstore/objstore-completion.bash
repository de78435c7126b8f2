# Bash completion of the objstore tool. It asks the tool itself for its
# subcommands and each subcommand's options (from --help), so it always
# matches the installed version; everything else completes as file names.

_objstore_subcommands() {
  "$1" --help 2>/dev/null | awk '/^Subcommands:/ { listing = 1; next } listing && /^  [a-z]/ { print $1 } listing && /^$/ { exit }'
}

_objstore_options() {
  "$1" ${2:+"$2"} --help 2>/dev/null | awk '/^Options:/ { listing = 1; next } listing && /^$/ { exit }
    listing { for (i = 1; i <= NF; i++) { n = split($i, names, ","); for (j = 1; j <= n; j++) if (names[j] ~ /^-/) print names[j] } }'
}

_objstore() {
  local tool=${COMP_WORDS[0]} current=${COMP_WORDS[COMP_CWORD]} subcommand="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) subcommand=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W "$(_objstore_options "$tool" "$subcommand")" -- "$current"))
  elif [[ -z $subcommand ]]; then
    COMPREPLY=($(compgen -W "$(_objstore_subcommands "$tool")" -- "$current"))
  else
    COMPREPLY=($(compgen -f -- "$current"))
  fi
}

complete -o filenames -F _objstore objstore
