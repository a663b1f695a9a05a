// The system preferences as the expression language sees them: after each
// application of the preferences, the time form, date order, date patterns,
// currency, decimal separator and division rule are copied into the
// language's own settings. Only this file writes them from the preferences.
#pragma once

// Copies the applied preferences into the language's settings.
void langPrefsApply();
// Connects langPrefsApply to the system preferences (start-up).
void langPrefsInstall();
