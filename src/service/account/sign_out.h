#pragma once

class CInetComm;

// Ends the session at the web service ("/logout"). Like every request it first makes sure
// that the user is signed in; the result and the answer are ignored.
void SignOut(CInetComm* comm);
