# Bash completion for the KZ3 programs, read from each program's own --help so that it cannot
# drift from the program: the commands are the first bare word of each usage line
# ("  PROG [--opt ARG] COMMAND ARG [--opt ARG]"), a command's options those of its usage line,
# with "[NAME OPTIONS]" standing for the options listed under the heading "NAME OPTIONS".
# Options written before the command, or on a usage line without one, go with every command.

# One line per fact: "cmd NAME", "arg NAME PLACEHOLDER", "opt NAME|* OPTION [PLACEHOLDER]".
_kz3_help_table() {
  "$1" --help 2>/dev/null | awk -v prog="${1##*/}" '
    function clean(t) { gsub(/[][|]/, "", t); return t }
    function placeholder(t) { return t ~ /^[A-Z][A-Z0-9_:.-]*$/ }
    function add(cmd, opt, arg) {
      if (!((cmd, opt) in seen)) { seen[cmd, opt] = 1; print "opt", cmd, opt, arg }
    }
    /^[A-Z][A-Z ]* OPTIONS$/ { section = $0; next }
    /^$/ { section = "" }
    section != "" && $1 ~ /^-/ {
      options[section] = options[section] " " $1 (placeholder($2) ? "=" $2 : ""); next
    }
    $1 == prog { line = $0; sub(/^ +/, "", line); sub(/   .*/, "", line); usage[++n] = line }
    END {
      for (u = 1; u <= n; u++) {
        count = split(usage[u], t, " "); cmd = ""; depth = 0; positional = 0
        for (i = 2; i <= count; i++) {
          word = clean(t[i]); top = depth == 0
          depth += gsub(/\[/, "[", t[i]) - gsub(/\]/, "]", t[i])
          if (word ~ /^-/) {
            arg = ""
            if (i < count && placeholder(clean(t[i + 1]))) { arg = clean(t[++i]); depth += gsub(/\[/, "[", t[i]) - gsub(/\]/, "]", t[i]) }
            add(cmd == "" ? "*" : cmd, word, arg)
          } else if (word ~ /^[A-Z]+$/ && i < count && clean(t[i + 1]) == "OPTIONS") {
            i++; depth += gsub(/\[/, "[", t[i]) - gsub(/\]/, "]", t[i]); refs[cmd] = refs[cmd] "|" word " OPTIONS"
          } else if (top && cmd == "" && word ~ /^[a-z][a-z-]*$/) {
            cmd = word; print "cmd", cmd
          } else if (top && cmd != "" && !positional && placeholder(word)) {
            positional = 1; print "arg", cmd, word
          }
        }
      }
      for (cmd in refs) {
        m = split(refs[cmd], names, "|")
        for (k = 2; k <= m; k++) {
          o = split(options[names[k]], list, " ")
          for (j = 1; j <= o; j++) { split(list[j], pair, "="); add(cmd, pair[1], pair[2]) }
        }
      }
    }'
}

# Files for a value named like one (DIR: folders only); nothing for other values (URL, N, ...).
_kz3_complete_value() {
  case "$1" in
    DIR) mapfile -t COMPREPLY < <(compgen -d -- "$2") ;;
    FILE | PATH | MODULE | SCRIPT | LIST) mapfile -t COMPREPLY < <(compgen -f -- "$2") ;;
  esac
}

_kz3() {
  local program=$1 cur=${COMP_WORDS[COMP_CWORD]} table command="" i kind name option value
  declare -gA _kz3_tables
  [ -n "${_kz3_tables[$program]+set}" ] || _kz3_tables[$program]=$(_kz3_help_table "$program")
  table=${_kz3_tables[$program]}
  COMPREPLY=()

  # The command already typed, stepping over options and their values; a value being typed.
  for ((i = 1; i < COMP_CWORD; i++)); do
    local word=${COMP_WORDS[i]}
    value=$(awk -v w="$word" -v c="${command:-*}" \
      '$1 == "opt" && ($2 == c || $2 == "*") && $3 == w { print $4; exit }' <<<"$table")
    if [ -n "$value" ]; then
      if ((i + 1 == COMP_CWORD)); then
        _kz3_complete_value "$value" "$cur"
        return
      fi
      ((i++))
    elif [ -z "$command" ] && grep -qx "cmd $word" <<<"$table"; then
      command=$word
    fi
  done

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(awk -v c="${command:-*}" \
      '$1 == "opt" && ($2 == c || $2 == "*") { print $3 }' <<<"$table")" -- "$cur")
  elif [ -z "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$(awk '$1 == "cmd" { print $2 }' <<<"$table")" -- "$cur")
  else
    _kz3_complete_value "$(awk -v c="$command" '$1 == "arg" && $2 == c { print $3 }' <<<"$table")" \
      "$cur"
  fi
}

complete -o filenames -F _kz3 kz3-host kz3-node
