// Accounts and issued tokens in an SQLite file.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace brimvale::devserver {

struct Account final {
    qint64 id = 0;
    QString name;
};

struct IssuedToken final {
    QByteArray token;
    QDateTime expires; // UTC
};

class AccountStore final {
public:
    enum class Outcome { Created, DuplicateEmail, Failed };
    struct CreateResult final {
        Outcome outcome = Outcome::Failed;
        Account account;
    };

    explicit AccountStore(qint64 tokenTtlSeconds);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Opens or creates the database file and its tables; prints why not.
    bool open(const QString& databaseFile);

    // The one form in which e-mails are stored and compared.
    static QString normalizedEmail(const QString& email);

    CreateResult create(const QString& name, const QString& email, const QString& password,
                        const QString& brimId);
    // The account when the e-mail is known and the password matches.
    std::optional<Account> authenticate(const QString& email, const QString& password);
    std::optional<IssuedToken> issueToken(qint64 accountId);
    // The account's name for a known, unexpired token.
    std::optional<QString> nameForToken(const QByteArray& token);

private:
    bool exec(const QString& statement);

    QString m_connection;
    qint64 m_tokenTtlSeconds;
};

} // namespace brimvale::devserver
