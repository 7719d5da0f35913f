# Bash completion for the KZ3 programs. Each program answers it itself from its own command
# declarations ("PROG __complete CWORD WORD..."), so it cannot drift from the program: a line a
# candidate; "-f" asks for file names, "-d" for folder names.

_kz3() {
  local program=$1 cur=${COMP_WORDS[COMP_CWORD]} line
  COMPREPLY=()
  while IFS= read -r line; do
    case $line in
      -f) mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur") ;;
      -d) mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur") ;;
      *) COMPREPLY+=("$line") ;;
    esac
  done < <("$program" __complete "$((COMP_CWORD - 1))" "${COMP_WORDS[@]:1}" 2>/dev/null)
}

complete -o filenames -F _kz3 kz3-host kz3-node
