// A web-socket connection still open when a test stops its engine keeps itself alive through its
// pending read until the process ends; the sanitizer's leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:ws_server.cpp\n"; }
