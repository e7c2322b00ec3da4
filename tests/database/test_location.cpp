// Where the database lives: the --database option or BRASKON_DATABASE (a folder
// or a server URL), a "database" folder beside the program, else the per-user
// data folder. The log in the state folder is crossed by the run command's outage test.

#include "database/DataLocation.h"
#include "database/Datamodule.h"
#include "database/ServerAddress.h"
#include "database/SqlStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <unistd.h>

namespace {

class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const QByteArray &value)
        : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentVariable() { had_ ? qputenv(name_, saved_) : qunsetenv(name_); }

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};

} // namespace

TEST(DataLocation, OptionThenVariableThenFolderBesideTheProgramThenUserDataFolder)
{
    QTemporaryDir root;
    const EnvironmentVariable data("XDG_DATA_HOME", root.filePath("data").toUtf8());
    const EnvironmentVariable state("XDG_STATE_HOME", root.filePath("state").toUtf8());
    const QString program = root.filePath("bin"), url = "postgresql://labor@db.example:5433/braskon";
    QDir().mkpath(program);
    // The option, BRASKON_DATABASE, whether bin/database exists, and the place taken.
    const struct {
        QString option, variable;
        bool besideExists;
        QString expected;
    } cases[] = {
        {"", "", false, root.filePath("data/braskon")}, {"", "", true, root.filePath("bin/database")},
        {"", url, true, url}, {root.filePath("mine"), url, true, root.filePath("mine")}, {url, "", true, url},
    };
    for (const auto &c : cases) {
        if (c.besideExists)
            QDir().mkpath(root.filePath("bin/database"));
        const EnvironmentVariable variable("BRASKON_DATABASE", c.variable.toUtf8());
        const DataLocation location = DataLocation::Choose(c.option, program);
        EXPECT_EQ(location.directory, c.expected);
        EXPECT_EQ(location.IsServer(), c.expected == url);
        QString error;
        EXPECT_TRUE(location.Prepare(error)) << error.toStdString();
        EXPECT_TRUE(location.IsServer() || QDir(c.expected).exists());
    }
}

TEST(DataLocation, ServerUrlsAreTakenApartAndAnUnreachableServerIsAClearErrorWithinSeconds)
{
    // host | port | user | password | database | options | what is shown | without password
    const QList<std::pair<QString, QString>> cases = {
        {"postgresql://labor@db.example/braskon",
         "db.example|-1|labor||braskon||postgresql://labor@db.example/braskon|postgresql://labor@db.example/braskon"},
        {"postgres://labor:geheim@10.0.0.5:5433/akkus",
         "10.0.0.5|5433|labor|geheim|akkus||postgres://labor:***@10.0.0.5:5433/akkus|postgres://labor@10.0.0.5:5433/akkus"},
        {"postgresql://labor@%2Ftmp%2Fsock/braskon",
         "/tmp/sock|-1|labor||braskon||postgresql://labor@%2Ftmp%2Fsock/braskon|postgresql://labor@%2Ftmp%2Fsock/braskon"},
        // A socket folder keeps its case and takes a port; a password beside it is hidden.
        {"postgresql://lab:x@%2Frun%2FPG%2520a:5433/db",
         "/run/PG%20a|5433|lab|x|db||postgresql://lab:***@%2Frun%2FPG%2520a:5433/db|postgresql://lab@%2Frun%2FPG%2520a:5433/db"},
        {"postgresql:///braskon?host=/run/postgresql&user=me&sslmode=require",
         "/run/postgresql|-1|me||braskon|sslmode=require|postgresql:///braskon?host=/run/postgresql&user=me&sslmode=require|"
         "postgresql:///braskon?host=/run/postgresql&user=me&sslmode=require"},
        {"postgresql://[::1]:5432/b?password=x", "::1|5432||x|b||postgresql://[::1]:5432/b?password=***|postgresql://[::1]:5432/b"},
        // Reserved characters of a password, user or database percent-encoded.
        {"postgresql://l%40b:p%40ss%3Aw%2Fo%3Frd%25%26@db/akku%20s?port=6000",
         "db|6000|l@b|p@ss:w/o?rd%&|akku s||postgresql://l%40b:***@db/akku%20s?port=6000|postgresql://l%40b@db/akku%20s?port=6000"},
        {"postgresql://u:alt@db/x?password=a%26b%3D", "db|-1|u|a&b=|x||postgresql://u:***@db/x?password=***|postgresql://u@db/x"},
        {"POSTGRESQL://Labor@DB.Example/Braskon?dbname=b&host=h", "h|-1|Labor||b||POSTGRESQL://Labor@DB.Example/Braskon?dbname=b&host=h|"
         "POSTGRESQL://Labor@DB.Example/Braskon?dbname=b&host=h"},
    };
    for (const auto &[url, expected] : cases) {
        const ServerAddress a = ServerAddress::Parse(url);
        EXPECT_EQ(QStringList({a.host, QString::number(a.port), a.user, a.password, a.database, a.options.join(','),
                               a.display, ServerAddress::WithoutPassword(url)}).join('|'), expected);
    }
    for (const char *bad : {"postgresql://labor@db.example", "postgresql://labor@db.example/", "postgresql://db/x?sslmode",
                            "postgresql://db/x?=1", "postgresql://db/x?a-b=1", "postgresql://u:p@ss@db/x",
                            "postgresql://db:port/x", "postgresql://db:70000/x", "mysql://db/x"}) {
        try {
            ServerAddress::Parse(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const DatabaseError &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("ist ung\u00fcltig"))) << error.what();
        }
    }
    // Nothing listens on this socket folder.
    QTemporaryDir temp;
    try {
        TBRASKDataModule module("postgresql://labor@" + QString::fromUtf8(QUrl::toPercentEncoding(temp.path())) + "/braskon");
        ADD_FAILURE() << "opened";
    } catch (const DatabaseConnectionError &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Der Datenbankserver postgresql://labor@"))) << error.what();
        EXPECT_TRUE(error.message().contains(QStringLiteral("nicht erreichbar"))) << error.what();
    }
}
