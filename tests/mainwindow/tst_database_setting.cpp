// The database chosen in the options dialog: checked there, kept in the
// settings, taken by the next start of braskon and braskon-cli unless
// --database or BRASKON_DATABASE says otherwise.

#include "tests/support/CallerEnvironment.h"
#include "tests/support/ProgramFixture.h"

#include "database/DataLocation.h"
#include "database/Datamodule.h"
#include "mainwindow/Dialogs.h"
#include "mainwindow/Mainform.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

namespace {

const QString settingKey = QStringLiteral("database/location");

// A program started with its settings in `home` (config, data and state
// folders there) and without BRASKON_DATABASE; the exit code, or -1.
int Start(const QString &program, const QStringList &args, const QString &home,
          const QString &environmentDatabase = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("BRASKON_DATABASE"));
    if (!environmentDatabase.isEmpty())
        environment.insert(QStringLiteral("BRASKON_DATABASE"), environmentDatabase);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

class DatabaseSettingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ForgetCallersEnvironment(); }
    void dialogRefusesWhatIsNoDatabase();
    void dialogKeepsTheChoiceForTheNextStart();
    void bothProgramsStartOnTheChosenDatabase();
    void settingsAreTheOwnersAndKeepNoPassword();
};

void DatabaseSettingTest::dialogRefusesWhatIsNoDatabase()
{
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("notizen.txt"));
    QFile(plainFile).open(QIODevice::WriteOnly);
    const QList<QPair<QString, QString>> refused = {
        {plainFile, QStringLiteral("ist eine Datei, kein Ordner")},
        {QStringLiteral("postgresql://lab@rechner/labor?sslmode"), QStringLiteral("hat keinen Wert")},
        // A password would lie in the settings file in clear text.
        {QStringLiteral("postgresql://lab:geheim@rechner/labor"), QStringLiteral("Ein Passwort wird nicht gespeichert")},
        {QStringLiteral("postgresql://lab@rechner/labor?password=geheim"), QStringLiteral("~/.pgpass")},
        {dir.filePath(QStringLiteral("zwei\nZeilen")), QStringLiteral("einen Zeilenumbruch")}};
    TOptionsDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ModalDriver driver;
    for (const auto &[typed, messagePart] : refused) {
        Part<QTabWidget>(dialog, "Pages")->setCurrentIndex(1);
        Part<QLineEdit>(dialog, "edDatabase")->setText(typed);
        QTest::mouseClick(Part<QPushButton>(dialog, "Button1"), Qt::LeftButton);
        // A message, and the dialog stays open on its first page with the text as typed.
        QCOMPARE(driver.messages.size(), 1);
        QVERIFY2(driver.messages.takeFirst().text.contains(messagePart), qPrintable(messagePart));
        QVERIFY(dialog.isVisible());
        QCOMPARE(std::make_tuple(dialog.result(), Part<QLineEdit>(dialog, "edDatabase")->text(), Part<QTabWidget>(dialog, "Pages")->currentIndex()),
                 std::make_tuple(int(QDialog::Rejected), typed, 0));
    }
}

void DatabaseSettingTest::dialogKeepsTheChoiceForTheNextStart()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("braskon.conf")), QSettings::IniFormat);
    const QString lab = dir.filePath(QStringLiteral("labor"));   // made at the next start
    const QString server = QStringLiteral("postgresql://labor@db.example:5433/akkus");
    Program program;
    program.Form().SetSettings(&settings);
    ModalDriver driver;
    QStringList shown;
    QString note;
    // Enters `typed` (a trailing blank is dropped) and confirms, or cancels.
    const auto choose = [&](const QString &typed, bool confirm = true) {
        driver.OnDialog([&, typed, confirm](QDialog *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edDatabase"));
            shown << edit->text();
            note = dialog->findChild<QLabel *>(QStringLiteral("lbDatabaseNote"))->text();
            edit->setText(typed);
            confirm ? dialog->findChild<QPushButton *>(QStringLiteral("Button1"))->click() : dialog->reject();
        });
        program.Form().CommandAction(Command::Options)->trigger();
    };

    // The note says when it applies and what runs now; this run keeps its database.
    choose(lab + QStringLiteral(" "));
    QVERIFY2(note.contains(QStringLiteral("ab dem nächsten Start")) && note.contains(program.Directory()),
             qPrintable(note));
    QTRY_COMPARE(settings.value(settingKey).toString(), lab);
    QVERIFY(program.Db().DatabaseFile().startsWith(program.Directory()));

    // Shown again next time; a server URL replaces it; Cancel keeps it; empty removes the key.
    choose(server);
    choose(QStringLiteral("/anderswo"), false);
    choose(QString());
    QCOMPARE(shown, (QStringList{QString(), lab, server, server}));
    QTRY_VERIFY(!settings.contains(settingKey));
    QCOMPARE(driver.Failures(), 0);
    QCOMPARE(driver.unexpectedDialogs, 0);
}

void DatabaseSettingTest::bothProgramsStartOnTheChosenDatabase()
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("config/braskon"));
    // The file the programs read: what the dialog writes at the user's place.
    QSettings settings(home.filePath(QStringLiteral("config/braskon/braskon.conf")), QSettings::IniFormat);
    const auto choose = [&settings](const QString &folder) {
        QString error;
        QVERIFY2(DataLocation::StoreChoice(settings, folder, error), qPrintable(error));
    };
    const auto cli = [&home](const QStringList &options = {}, const QString &environment = QString()) {
        return Start(QStringLiteral(BRASKON_CLI), options + QStringList{"battery", "list"}, home.path(), environment);
    };
    const auto made = [&home](const char *folder) {
        return QFile::exists(home.filePath(QLatin1String(folder) + QStringLiteral("/braskon.db")));
    };

    choose(home.filePath(QStringLiteral("labor-cli")));
    QCOMPARE(cli(), 0);
    QVERIFY(made("labor-cli"));
    choose(home.filePath(QStringLiteral("labor-fenster")));
    const QString picture = home.filePath(QStringLiteral("fenster.png"));
    QCOMPARE(Start(QStringLiteral(BRASKON_GUI), {QStringLiteral("--screenshot"), picture}, home.path()), 0);
    QVERIFY(made("labor-fenster") && QFile::exists(picture));

    // The environment and the option still win over the setting; without a
    // choice the user's data folder is back.
    QCOMPARE(cli({}, home.filePath(QStringLiteral("umgebung"))), 0);
    QCOMPARE(cli({QStringLiteral("--database"), home.filePath(QStringLiteral("option"))},
                 home.filePath(QStringLiteral("umgebung2"))),
             0);
    QVERIFY(made("umgebung") && made("option") && !made("umgebung2") && !made("data/braskon"));
    choose(QString());
    QCOMPARE(cli(), 0);
    QVERIFY(made("data/braskon"));
}

void DatabaseSettingTest::settingsAreTheOwnersAndKeepNoPassword()
{
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("config/braskon/braskon.conf"));
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The first start makes the file for its owner only.
    QCOMPARE(Start(QStringLiteral(BRASKON_CLI), {"battery", "list"}, home.path()), 0);
    QVERIFY(QFile::exists(file));
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);

    // A password an older version kept is used once more, then taken out, and
    // the user is told where it belongs; the file stays the owner's.
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(settingKey, QStringLiteral("postgresql://lab:geheim@%2Fnonexistent%2Fbraskon/labor"));
    }
    QFile(file).setPermissions(owner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("BRASKON_DATABASE"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(BRASKON_CLI), {"battery", "list"});
    QVERIFY(cli.waitForFinished(30000));
    const QString told = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(told.contains(QStringLiteral("nicht erreichbar")) && told.contains(QStringLiteral("~/.pgpass")),
             qPrintable(told));
    QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(settings.value(settingKey).toString(), QStringLiteral("postgresql://lab@%2Fnonexistent%2Fbraskon/labor"));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly) && !written.readAll().contains("geheim"));
    QCOMPARE(QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
}

QTEST_MAIN(DatabaseSettingTest)
#include "tst_database_setting.moc"
