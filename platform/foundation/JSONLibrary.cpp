// Boost.JSON's compiled part, built once here with the project's own flags,
// so sanitizer and fuzzing builds instrument it too.
#include <boost/json/src.hpp>
