/* The sanitized build's default AddressSanitizer options (ASAN_OPTIONS in
   the environment adds to them and may override them). The undefined-
   behaviour checks trap with an illegal instruction; handled, it ends the
   process with a report and the stack of the check that failed. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "handle_sigill=1"; }
