#pragma once

#include "ui/template_dialog.h"

class CHyperLink;
class IMessages;
class QLabel;

// The About box, dialog 100: the program's name, maker and version, three lines about the
// program, and links to the maker's web site and mail address.
class CAboutDlg : public CTemplateDialog
{
    Q_OBJECT

public:
    static constexpr int IDD = 100;
    static constexpr int kVersionId = 1064;
    static constexpr int kWebLinkId = 1046;
    static constexpr int kMailLinkId = 1047;

    explicit CAboutDlg(IMessages& messages, QWidget* parent = nullptr, int templateId = IDD);

    // In: the web link's address, the service's own site when the user chose a service
    // (ServicePageUrl); the maker's web site when empty.
    QString m_strWebSite;

    // The product version with ", " written as ".": 1.5.0.0.
    static QString VersionText();

protected:
    void OnInitDialog() override;

private:
    QLabel* m_version;
    CHyperLink* m_webLink;
    CHyperLink* m_mailLink;
};
