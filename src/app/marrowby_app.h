#pragma once

#include <memory>

class QApplication;

// The application object: reads the command line, makes sure one instance stays resident
// for this user and display, and runs the main window for the program's whole resident life.
class CMarrowbyApp
{
public:
    CMarrowbyApp();
    ~CMarrowbyApp();

    // The start-up steps; returns the process's exit status.
    int InitInstance(int argc, char* argv[]);

    // True when this process only handed its request to the resident instance: it has
    // nothing of its own left to tear down.
    bool HandedOver() const { return m_bHandedOver; }

private:
    std::unique_ptr<QApplication> m_pApplication;
    bool m_bHandedOver = false;
};
