// The viewer's usage (talvo --help), which the renderer prints too when it
// stands in for the viewer.
#pragma once

// The usage: the options, then every key of the key table and the mouse.
void print_usage(void);
