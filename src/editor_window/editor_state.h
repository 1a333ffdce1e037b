#pragma once

// Where the editor window stands. Only Idle lets a capture start: the PrintScreen key, the
// "&Open" command and a second start of the program change nothing in the other states.
enum class EditorState
{
    Idle,    // hidden in the notification area, no picture
    Opening, // a capture is being opened (the sign-in, the capture, the project list)
    Editing, // full screen with the picture and the toolbar
    Sending, // hidden while the picture is delivered; back to Editing when that fails
};
