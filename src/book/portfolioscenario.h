#pragma once

#include <QString>

namespace kav {

class AppContext;

// The profit and loss of the sheets whose id begins with `sheet` (normally the one sheet) under
// two stresses: `up` with the market up by `marketStep` percent and every option's volatility down
// by `volatilityStep` percent of itself, `down` with the market down (never below 0) and the
// volatilities up. Each sheet counts its premium, realised amounts, futures, equity and open
// options priced with the model, as a whole number of rupees; with the net balance chosen
// ([AggGrossOrNetBalance] = 0) its expenses come off. The steps are number texts (a text that is
// no number counts as 0). Reads the working tables only. Both results are written, 0 when no
// sheet matches; false with the reason when a statement fails.
bool CalcPortfolioScenario(AppContext &ctx, const QString &sheet, const QString &marketStep,
                           const QString &volatilityStep, double &up, double &down, QString *error = nullptr);

} // namespace kav
