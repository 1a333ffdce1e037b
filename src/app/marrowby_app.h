#pragma once

// The application object: reads the command line, makes sure one instance stays resident
// for this user and display, and runs the main window for the program's whole resident life.
class CMarrowbyApp
{
public:
    // The start-up steps; returns the process's exit status.
    int InitInstance(int argc, char* argv[]);
};
