#pragma once
// One entry of the processing progress list shown by the screens: a kit and its progress in
// whole percent, as text.

#include <QObject>
#include <QString>

class ProcessingState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString KitName READ getKitName NOTIFY kitNameChanged)
    Q_PROPERTY(QString KitProcess READ getKitProcess NOTIFY kitProcessChanged)
public:
    ProcessingState(QObject* parent, QString kitName, QString kitProcess);
    ~ProcessingState() override;

    QString getKitName() const { return kitName; }
    QString getKitProcess() const { return kitProcess; }

    // Orders least progress first: the progress texts read as decimal integers (0 when not a number).
    static bool lowerProgressThan(QObject* a, QObject* b);

signals:
    void kitNameChanged();
    void kitProcessChanged();

private:
    QString kitName;
    QString kitProcess;
};
