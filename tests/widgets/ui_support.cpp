// The widget tests use the prompt and button-row screen fixture.
#include "../supervisor/btn_support.cpp"
