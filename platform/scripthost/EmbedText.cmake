# Writes IN as a C++ raw string literal to OUT.
file(READ ${IN} text)
file(WRITE ${OUT} "R\"__EMBED__(${text})__EMBED__\"\n")
