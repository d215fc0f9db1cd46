#pragma once
// The hidden name under which a file is written before it takes another's place. Other users who
// share the folder (a sticky or a group folder) see the folder's names, and a name they could
// foresee they could take first, so that no write there succeeds; the names are random.
#include <string>

// ".<the name's head>.~<random letters and digits>": hidden, recognisably the name's, and short
// enough for the system's limit on a name whatever the name's length. The head is cut before a
// character, never inside one, for file systems that take only UTF-8 names.
std::string HiddenTemporaryName(const std::string& name);
