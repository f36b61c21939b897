#pragma once

#include <QString>

namespace kav {

class AppContext;
class Database;

// The contract table maps the live feed's tokens to instruments; sheets and strike rows take
// their tokens from it.

// Rebuilds NSEContract from contract.txt in the install root and then maps the sheets' tokens;
// true when it did. False without touching anything when the table was loaded already in this run,
// or the file is missing, holds no contract or has a line cut short (fewer fields than its header,
// or the file ends inside it): the user is told which. False after removing only the expired
// contracts when the user keeps an old file. Any other failure is logged, returned in `error` and
// leaves the table, the tokens and the live prices as they were.
bool LoadContractFile(AppContext &ctx, QString *error = nullptr);

// contract.txt in the install root.
QString contractFilePath(const AppContext &ctx);

// Token of the underlying (kind "E..." or no expiry), the nearest future from `expSort` on (kind
// "F..." or no strike), or the option of that expiry, strike (paise) and first letter of the
// kind. 0 when there is none; `ltp` (rupees) is set only when a contract is found.
int FindContractToken(Database &db, const QString &symbol, int expSort, int strikePaise, const QString &cp,
                      double *ltp = nullptr);

// Gives every working sheet its price token and every strike row without one its token.
bool MapSheetTokens(AppContext &ctx, QString *error = nullptr);

// Seeds the token's cache record from the contract table and asks the price server for it.
void SubscribeToken(AppContext &ctx, int token);
void SubscribeAllTokens(AppContext &ctx);

} // namespace kav
