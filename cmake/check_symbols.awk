# Input: nm -P -g listings of static libraries, each file named <layer>@<library>.nm.
# Output: the symbol graph (layer -> layer whose symbols it uses), one line for every use of a
# symbol defined in a layer (or a library of its own layer) the user may not use, and one for
# every object file outside the file environment's layers that calls a file function of <cstdio>.
BEGIN {
  n = split(allowed, rows, "/")
  for (i = 1; i <= n; i++) {
    if (rows[i] == "") continue
    split(rows[i], kv, ":")
    m = split(kv[2], used, ",")
    for (j = 1; j <= m; j++) ok[kv[1], used[j]] = 1
  }
  n = split(libraryUses, rows, "/")
  for (i = 1; i <= n; i++) {
    if (rows[i] == "") continue
    split(rows[i], kv, ":")
    restricted[kv[1]] = 1
    m = split(kv[2], used, ",")
    for (j = 1; j <= m; j++) libraryOk[kv[1], used[j]] = 1
  }
  n = split(fileCalls, names, ",")
  for (i = 1; i <= n; i++) fileCall[names[i]] = 1
  n = split(fileCallLayers, names, ",")
  for (i = 1; i <= n; i++) fileCallLayer[names[i]] = 1
  uses = 0
  fileProblems = 0
}
FNR == 1 {
  file = FILENAME
  sub(/^.*\//, "", file)
  sub(/\.nm$/, "", file)
  at = index(file, "@")
  layer = substr(file, 1, at - 1)
  library = substr(file, at + 1)
}
# Archive member headers ("lib.a[x.o]:") carry no symbol; they name the object file.
/:$/ {
  member = $0
  if (match(member, /\[[^]]*\]:$/)) member = substr(member, RSTART + 1, RLENGTH - 3)
  next
}
NF >= 2 {
  symbol = $1
  type = $2
  if (type == "U") {
    if ((symbol in fileCall) && !(layer in fileCallLayer)) {
      line = library "[" member "] (" layer ") opens, renames or removes files with " symbol "() of <cstdio>; " \
             "go through the file environment (base/env.hpp) so a test's environment sees it"
      if (!(line in seen)) {
        seen[line] = 1
        fileProblem[++fileProblems] = line
      }
    }
    uses++
    useSymbol[uses] = symbol
    useLayer[uses] = layer
    useLibrary[uses] = library
  } else if (type ~ /^[TDBRGSC]$/ && !(symbol in definedIn)) {
    # Strong definitions only: inline functions and templates (W, V, u) are defined in every
    # library that instantiates them.
    definedIn[symbol] = library
    definedLayer[symbol] = layer
  }
}
END {
  problems = 0
  for (k = 1; k <= uses; k++) {
    s = useSymbol[k]
    if (!(s in definedIn)) continue
    from = useLayer[k]
    to = definedLayer[s]
    if (from == to) {
      # Libraries of one layer: only those the table of that layer's libraries gives the user.
      user = useLibrary[k]
      if (!(user in restricted) || definedIn[s] == user || ((user, definedIn[s]) in libraryOk)) continue
      line = user " (" from ") uses a symbol of " definedIn[s] " (" to "), which it may not use: " s
      if (!(line in seen)) {
        seen[line] = 1
        problem[++problems] = line
      }
      continue
    }
    if ((from, to) in ok) {
      edge[from " -> " to] = 1
      continue
    }
    line = useLibrary[k] " (" from ") uses a symbol of " definedIn[s] " (" to "): " s
    if (!(line in seen)) {
      seen[line] = 1
      problem[++problems] = line
    }
  }
  print "Symbol graph (layer -> layer whose symbols it uses):"
  count = 0
  for (e in edge) sorted[++count] = e
  for (i = 2; i <= count; i++) {
    v = sorted[i]
    for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
    sorted[j + 1] = v
  }
  for (i = 1; i <= count; i++) print "  " sorted[i]
  for (i = 1; i <= problems; i++) print problem[i]
  for (i = 1; i <= fileProblems; i++) print fileProblem[i]
}
