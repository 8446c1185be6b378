# TALVORIN, G_OPENFILES, G_OPENFILES2 and the program executable.
