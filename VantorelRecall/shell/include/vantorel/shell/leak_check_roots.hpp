// What the leak checker of a sanitized build must scan besides what it finds on its own. Qt's
// script engine keeps its objects and its stack in mappings of its own (the memory files it
// names "JSGCHeap:" and "JSVMStack:"), which the checker does not scan: every block that only
// a script object holds (its strings, variants, wrappers) would be reported as leaked while the
// engine still holds it.
// Threading: call from any thread once the engines' last work is done, before the leak check.
#pragma once

namespace vantorel::shell {

// Adds the script engines' mappings present now to the regions the leak check scans. Does
// nothing in a build without the leak checker.
void scanScriptEnginesInLeakCheck();

}  // namespace vantorel::shell
