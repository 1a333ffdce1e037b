#pragma once

#include <QString>
#include <vector>

class CInetComm;
class CPicture;
class CProductVersion;
class CProject;

// Delivers pictures to one target: a project of the service (an item report, then the
// uploads) or one of the local targets "Email", "Save", "Print" and "Copy". Returns a service
// result code: 0 success, 1 no network, 2 not sent, 3 cancelled, 4 unexpected status; a local
// target's own non-zero result otherwise. The editor calls it through this interface so that
// its states can be tested without a network.
class ISendDispatcher
{
public:
    virtual ~ISendDispatcher() = default;

    // `pictures` may be null; the pictures and the project are borrowed for the call.
    virtual int SendToProject(CInetComm* comm, const QString& subject, const QString& description,
                              const std::vector<CPicture*>* pictures, const QString& attachmentPath,
                              CProject* project, const CProductVersion* version = nullptr) = 0;
    // The id of the item that the last call created on the service; empty after a local
    // target, a failure, or an answer without an id.
    virtual QString LastItemId() const { return QString(); }

    // After a failed send to the service: whether it is kept in the outbox, where it can be
    // finished from the step it reached. Until one of the three calls below, nothing else
    // delivers it.
    virtual bool Kept() const { return false; }
    // Sends the kept send again now, from where it stopped; a result code as above. It stays
    // kept when this fails too.
    virtual int SendKeptAgain(CInetComm* /*comm*/) { return 2; }
    // Leaves the kept send to the outbox, which delivers it on its own later.
    virtual void LeaveKept() {}
    // Forgets the kept send: the user goes back to the picture.
    virtual void DropKept() {}
};
