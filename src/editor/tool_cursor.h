#pragma once

// Cursor resource of a tool; tools 0 to 2 show their colour (index 1 to 4, any other is
// black). 0 for a number that is no tool.
int ToolCursorId(int tool, int colour);
