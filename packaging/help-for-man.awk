# Lays a program's --help out the way help2man reads it, changing no word: each usage line
# ("  PROG ...") a paragraph of its own; a heading in capitals ("NODE OPTIONS", "SCRIPTS  text")
# a subsection; a command described from the first column ("open     runs ...") indented, as
# help2man wants a tagged paragraph.
#   PROG --help | awk -v prog=PROG -f help-for-man.awk
function heading(text) { print ""; print text ":" }
# One without a description starts at the margin, where help2man resets the indentation.
index($0, "  " prog " ") == 1 {
  print ""; print (substr($0, 3) ~ /   / ? $0 : substr($0, 3)); shifted = 0; next
}
/^[A-Z][A-Z ]*[A-Z]$/ { heading($0); shifted = 0; next }
match($0, /^[A-Z][A-Z ]*[A-Z]  +/) {
  title = substr($0, 1, RLENGTH); sub(/ +$/, "", title); heading(title)
  printf "%*s%s\n", RLENGTH, "", substr($0, RLENGTH + 1); shifted = 0; next
}
/^[a-z][a-z-]*  +[^ ]/ { print "  " $0; shifted = 1; next }
shifted && /^ / { print "  " $0; next }
{ shifted = 0; print }
