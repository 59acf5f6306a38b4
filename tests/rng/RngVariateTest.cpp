// Random variates: goodness of fit of every distribution against its
// distribution function (Kolmogorov-Smirnov, fixed seeds, loose bounds) or
// probability function (chi-square), the documented edge cases with scripted
// uniforms, the mended faults, and streams used on several threads at once.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "RngTestUtil.h"
#include "rng/rngSeed.h"

namespace {

// Draws samples through a stream's variate table and compares them with reference distributions
// computed here. Continuous samples go through ksStatistic with a distribution function,
// whole-number samples through chiSquare with a probability function. Seeds are fixed, so a result
// repeats from run to run. For edge cases scriptStream replaces the stream's uniform source by
// scriptedUniform, which reads a queue, a fallback and a counter kept in globals; such a test must
// therefore stay on one thread. The remaining tests cover bad parameters, stuck generators and
// streams on several threads.
const int kSamples = 20000;

// ---- oracles: distribution functions from published series and fractions ----------
double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Regularized lower incomplete gamma P(a, x): series below a + 1, else the
// continued fraction of Q (Lentz).
double gammaP(double a, double x) {
  // There is no mass at or below 0, and the logarithm further down needs x above 0.
  if (x <= 0.0) return 0.0;
  const double lg = std::lgamma(a);
  // Below a + 1 the series converges quickly and adds positive terms, so nothing cancels; above it
  // the fraction is the faster one.
  if (x < a + 1.0) {
    double sum = 1.0 / a, term = sum;
    for (int n = 1; n < 100000 && std::fabs(term) > std::fabs(sum) * 1e-16; ++n) {
      // Each term is the one before times x / (a + n). For a = 1 and x = 1 they are 1, 1/2, 1/6
      // and so on, with sum e - 1; times exp(-1) that gives 0.632, which is 1 - exp(-1).
      term *= x / (a + n);
      sum += term;
    }
    // The factor is formed from logarithms because x^a and the gamma function overflow separately
    // at shapes such as 1500.
    return sum * std::exp(-x + a * std::log(x) - lg);
  }
  // Here x is at least a + 1, so b is at least 2 and the division is defined. The huge c stands
  // for the infinite starting value of Lentz's method.
  double b = x + 1.0 - a, c = 1e300, d = 1.0 / b, h = d;
  for (int i = 1; i < 100000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    // A denominator that happens to vanish is nudged off 0, so the next division stays finite.
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = b + an / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    // Each pass multiplies h by del; once del is 1 to rounding, further passes change nothing.
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  // The fraction yields the upper tail Q, and P is its complement.
  return 1.0 - std::exp(-x + a * std::log(x) - lg) * h;
}

// Continued fraction of the incomplete beta function by Lentz's method. It converges fast for x
// below (a + 1) / (a + b + 2), and betaI keeps its calls on that side. Each pass applies two
// coefficients, an even one and an odd one, and tests convergence after the second.
double betacf(double a, double b, double x) {
  double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::fabs(d) < 1e-300) d = 1e-300;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < 100000; ++m) {
    const int m2 = 2 * m;
    double aa = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = 1.0 + aa / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1.0 / d;
    h *= d * c;
    // The odd coefficient is negative where the even one above is positive for m below b, so the
    // result is judged after both.
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
    d = 1.0 + aa * d;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = 1.0 + aa / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  return h;
}

// Regularized incomplete beta I_x(a, b).
double betaI(double a, double b, double x) {
  // The ends are answered directly because log(x) or log1p(-x) would be infinite there.
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  // log1p keeps the digits of 1 - x when x is tiny.
  const double bt =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  // Past the switch point the mirror identity I_x(a, b) = 1 - I_(1-x)(b, a) is used. For a = b = 2
  // the switch lies at 3 / 6 = 0.5.
  if (x < (a + 1.0) / (a + b + 2.0)) return bt * betacf(a, b, x) / a;
  return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
}

// The incomplete beta gives the mass of both tails beyond |x|, so half of it is one tail. At x = 0
// the tail is 0.5 and both branches agree.
double tCdf(double df, double x) {
  const double tail = 0.5 * betaI(df / 2.0, 0.5, df / (df + x * x));
  return x > 0.0 ? 1.0 - tail : tail;
}

// Logarithm of the binomial coefficient, which avoids overflow: for 5 over 2 it is ln(120 / (2 *
// 6)) = ln 10. It needs 0 <= k <= n, so the callers guard larger k themselves.
double logChoose(double n, double k) {
  return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

// sqrt(n) times the Kolmogorov-Smirnov distance of the samples from cdf.
double ksStatistic(std::vector<double> x, const std::function<double(double)>& cdf) {
  // x is passed by value, so sorting leaves the caller's samples in draw order.
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double d = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double f = cdf(x[i]);
    // The empirical function jumps from i/n to (i + 1)/n at x[i], so the gap is measured on both
    // sides of the step. With n = 4, i = 0 and f = 0.4 the gaps are 0.4 and -0.15.
    d = std::max({d, f - i / n, (i + 1) / n - f});
  }
  // Scaling by sqrt(n) lets one bound serve for any large sample size.
  return std::sqrt(n) * d;
}

// Chi-square statistic of integer samples against pmf on lo..; tail bins with
// fewer than 5 expected are merged.  *df gets the degrees of freedom.
double chiSquare(const std::vector<double>& x, int lo, const std::function<double(int)>& pmf, int* df) {
  const double n = static_cast<double>(x.size());
  std::vector<double> expect, seen;
  double cum = 0.0;
  // k is the next value not yet in a bin. It moves forward through pmf(k++), so no probability is
  // counted twice.
  int k = lo;
  // Bins lo .. k-1 hold at least 5 expected each.
  while (cum < 1.0 - 1e-12 && k < lo + 100000) {
    // A bin grows until it expects 5 samples, which for 20000 samples means a probability of
    // 0.00025.
    double e = 0.0;
    const int first = k;
    while (e * n < 5.0 && cum + e < 1.0 - 1e-12 && k < lo + 100000) e += pmf(k++);
    // Counts the samples in first to k - 1, the values whose probabilities were just added to e.
    double o = 0.0;
    for (double v : x) o += (v >= first && v < k);
    expect.push_back(e * n);
    seen.push_back(o);
    cum += e;
  }
  // Everything beyond the last bin joins it.
  double rest = 0.0;
  // Samples below lo or past the last bin are counted as well, so impossible values raise the
  // statistic instead of vanishing.
  for (double v : x) rest += (v >= k || v < lo);
  seen.back() += rest;
  // The probability not yet covered joins the last bin too, which makes the expected counts add up
  // to n.
  expect.back() += (1.0 - cum) * n;
  double stat = 0.0;
  for (size_t i = 0; i < expect.size(); ++i) stat += (seen[i] - expect[i]) * (seen[i] - expect[i]) / expect[i];
  *df = static_cast<int>(expect.size()) - 1;
  return stat;
}

// Takes all samples from one stream in sequence, so the result depends on the stream's state at
// the call as well as on its seed.
std::vector<double> draw(RngStream* s, const std::function<double(RngStream*)>& f, int n = kSamples) {
  std::vector<double> v(n);
  for (double& x : v) x = f(s);
  return v;
}

// ---- scripted uniforms ---------------------------------------------------------------
std::deque<double> gU;
// Returned once the script has run out; an empty script thus imitates a generator stuck on one
// value.
double gUFallback = 0.5;
// Counts uniforms handed out, including fallback values, so a test can check how many a draw
// consumed.
int gUDraws = 0;
// Ignores the state pointer, so the real generator does not advance while a script is in use.
double scriptedUniform(void*) {
  ++gUDraws;
  if (gU.empty()) return gUFallback;
  double v = gU.front();
  gU.pop_front();
  return v;
}
// Installs a script and restarts the counter. Call it after rngTestOpen, since opening sets
// s->uniform itself. A normal cached in the stream is not cleared and would be returned before the
// script is read.
void scriptStream(RngStream* s, std::initializer_list<double> u, double fallback = 0.5) {
  gU.assign(u);
  gUFallback = fallback;
  gUDraws = 0;
  s->uniform = scriptedUniform;
}

}  // namespace

TEST_F(RngTest, ContinuousDistributionsFitTheirCdfs) {
  struct Case {
    const char* name;
    std::function<double(RngStream*)> draw;
    std::function<double(double)> cdf;
  };
  const double pi = 3.14159265358979323846;
  // The names in the messages give the parameters. Shapes below, at and above 1 and very large
  // ones are listed separately, as are Beta pairs on either side of 1.
  const Case cases[] = {
      {"Uniform", [](RngStream* s) { return s->variates.uniform(s); }, [](double x) { return x; }},
      {"Normal", [](RngStream* s) { return s->variates.normal(s); }, normalCdf},
      {"Lognormal", [](RngStream* s) { return s->variates.lognormal(s); },
       [](double x) { return normalCdf(std::log(x)); }},
      {"Exponential", [](RngStream* s) { return s->variates.exponential(s); },
       [](double x) { return 1.0 - std::exp(-x); }},
      {"Cauchy", [](RngStream* s) { return s->variates.cauchy(s); },
       [pi](double x) { return 0.5 + std::atan(x) / pi; }},
      {"Gamma 0.3", [](RngStream* s) { return s->variates.gamma(s, 0.3); },
       [](double x) { return gammaP(0.3, x); }},
      {"Gamma 1", [](RngStream* s) { return s->variates.gamma(s, 1.0); },
       [](double x) { return gammaP(1.0, x); }},
      {"Gamma 2.5", [](RngStream* s) { return s->variates.gamma(s, 2.5); },
       [](double x) { return gammaP(2.5, x); }},
      {"Gamma 40", [](RngStream* s) { return s->variates.gamma(s, 40.0); },
       [](double x) { return gammaP(40.0, x); }},
      {"Erlang 3", [](RngStream* s) { return s->variates.erlang(s, 3); },
       [](double x) { return gammaP(3.0, x); }},
      {"Erlang 800", [](RngStream* s) { return s->variates.erlang(s, 800); },
       [](double x) { return gammaP(800.0, x); }},
      {"Erlang 1500", [](RngStream* s) { return s->variates.erlang(s, 1500); },
       [](double x) { return gammaP(1500.0, x); }},
      {"ChiSquare 1", [](RngStream* s) { return s->variates.chiSquare(s, 1.0); },
       [](double x) { return gammaP(0.5, x / 2.0); }},
      {"ChiSquare 7", [](RngStream* s) { return s->variates.chiSquare(s, 7.0); },
       [](double x) { return gammaP(3.5, x / 2.0); }},
      {"T 3", [](RngStream* s) { return s->variates.t(s, 3.0); }, [](double x) { return tCdf(3.0, x); }},
      {"T 0.5", [](RngStream* s) { return s->variates.t(s, 0.5); }, [](double x) { return tCdf(0.5, x); }},
      {"Beta 0.5 0.7", [](RngStream* s) { return s->variates.beta(s, 0.5, 0.7); },
       [](double x) { return betaI(0.5, 0.7, x); }},
      {"Beta 2 3", [](RngStream* s) { return s->variates.beta(s, 2.0, 3.0); },
       [](double x) { return betaI(2.0, 3.0, x); }},
      {"Beta 3 2", [](RngStream* s) { return s->variates.beta(s, 3.0, 2.0); },
       [](double x) { return betaI(3.0, 2.0, x); }},
      {"Beta 0.5 3", [](RngStream* s) { return s->variates.beta(s, 0.5, 3.0); },
       [](double x) { return betaI(0.5, 3.0, x); }},
      {"Beta 3 0.5", [](RngStream* s) { return s->variates.beta(s, 3.0, 0.5); },
       [](double x) { return betaI(3.0, 0.5, x); }},
      {"Beta 1 2", [](RngStream* s) { return s->variates.beta(s, 1.0, 2.0); },
       [](double x) { return betaI(1.0, 2.0, x); }},
      {"Beta 2 1", [](RngStream* s) { return s->variates.beta(s, 2.0, 1.0); },
       [](double x) { return betaI(2.0, 1.0, x); }},
      {"F 3 8", [](RngStream* s) { return s->variates.f(s, 3.0, 8.0); },
       [](double x) { return betaI(1.5, 4.0, 3.0 * x / (3.0 * x + 8.0)); }},
      {"Triangular 0.3", [](RngStream* s) { return s->variates.triangular(s, 0.3); },
       [](double x) { return x <= 0.3 ? x * x / 0.3 : 1.0 - (1.0 - x) * (1.0 - x) / 0.7; }},
      {"Weibull 1.5 2", [](RngStream* s) { return s->variates.weibull(s, 1.5, 2.0); },
       [](double x) { return 1.0 - std::exp(-std::pow(x / 2.0, 1.5)); }},
  };
  for (const char* method : {"MTHYBRID", "FRY4X64"}) {
    // Restarts for each method, so a case has the same seed under both. Inserting a case shifts
    // the seeds of those after it.
    int seed = 11;
    for (const Case& c : cases) {
      RngStream s;
      rngTestOpen(&s, method, seed++);
      const double ks = ksStatistic(draw(&s, c.draw), c.cdf);
      // For large samples the chance of exceeding 1.95 is about 2 * exp(-2 * 1.95^2), or 0.001,
      // for a correct generator.
      EXPECT_LT(ks, 1.95) << method << " " << c.name;
    }
  }
}

TEST_F(RngTest, DiscreteDistributionsFitTheirProbabilities) {
  struct Case {
    const char* name;
    std::function<double(RngStream*)> draw;
    int lo;
    std::function<double(int)> pmf;
  };
  // Builds a probability function that keeps n and p by value, so it outlives this call. Beyond n
  // it returns 0, because logChoose has no meaning there.
  auto binom = [](int n, double p) {
    return [n, p](int k) {
      return k > n ? 0.0 : std::exp(logChoose(n, k) + k * std::log(p) + (n - k) * std::log1p(-p));
    };
  };
  // Works in logarithms, since m^k and k! would overflow long before their ratio does.
  auto poisson = [](double m) {
    return [m](int k) { return std::exp(-m + k * std::log(m) - std::lgamma(k + 1.0)); };
  };
  // Geometric counts trials and Table counts outcomes from 1, so their lo is 1. The Table
  // probabilities add up to 0.9 and the remaining 0.1 falls to outcome 4.
  const Case cases[] = {
      {"Bernoulli 0.3", [](RngStream* s) { return s->variates.bernoulli(s, 0.3); }, 0,
       [](int k) { return k == 0 ? 0.7 : k == 1 ? 0.3 : 0.0; }},
      {"Binomial 20 0.3", [](RngStream* s) { return s->variates.binomial(s, 20, 0.3); }, 0, binom(20, 0.3)},
      {"Binomial 30 0.8", [](RngStream* s) { return s->variates.binomial(s, 30, 0.8); }, 0, binom(30, 0.8)},
      {"Binomial 1000 0.001", [](RngStream* s) { return s->variates.binomial(s, 1000, 0.001); }, 0,
       binom(1000, 0.001)},
      {"Poisson 0.7", [](RngStream* s) { return s->variates.poisson(s, 0.7); }, 0, poisson(0.7)},
      {"Poisson 3", [](RngStream* s) { return s->variates.poisson(s, 3.0); }, 0, poisson(3.0)},
      {"Poisson 3.5", [](RngStream* s) { return s->variates.poisson(s, 3.5); }, 0, poisson(3.5)},
      {"Poisson 12", [](RngStream* s) { return s->variates.poisson(s, 12.0); }, 0, poisson(12.0)},
      {"Poisson 20.5", [](RngStream* s) { return s->variates.poisson(s, 20.5); }, 0, poisson(20.5)},
      {"Geometric 0.3", [](RngStream* s) { return s->variates.geometric(s, 0.3); }, 1,
       [](int k) { return std::pow(0.7, k - 1) * 0.3; }},
      {"Geometric 0.0005", [](RngStream* s) { return s->variates.geometric(s, 0.0005); }, 1,
       [](int k) { return std::pow(0.9995, k - 1) * 0.0005; }},
      {"Hypergeometric 50 20 10", [](RngStream* s) { return s->variates.hypergeometric(s, 50, 20, 10); }, 0,
       [](int k) {
         // 20 of 50 items are successes and 10 are drawn. Up to k = 10 all three coefficients are
         // defined, so this guard is enough.
         return k > 10 ? 0.0 : std::exp(logChoose(20, k) + logChoose(30, 10 - k) - logChoose(50, 10));
       }},
      {"NegBinomial 0.4 3", [](RngStream* s) { return s->variates.negBinomial(s, 0.4, 3.0); }, 0,
       [](int k) { return std::exp(logChoose(k + 2.0, k) + 3.0 * std::log(0.4) + k * std::log(0.6)); }},
      {"Table", [](RngStream* s) { return s->variates.table(s, 3, 0.2, 0.5, 0.2); }, 1,
       [](int k) { return k == 1 ? 0.2 : k == 2 ? 0.5 : k == 3 ? 0.2 : k == 4 ? 0.1 : 0.0; }},
  };
  int seed = 101;
  for (const Case& c : cases) {
    RngStream s;
    rngTestOpen(&s, nullptr, seed++);
    int df = 0;
    const double stat = chiSquare(draw(&s, c.draw), c.lo, c.pmf, &df);
    // Chi-square has mean df and variance 2 df, so this allows six standard deviations plus 10.
    // Bernoulli has two bins and df 1, which gives a bound of about 19.5.
    EXPECT_LT(stat, df + 6.0 * std::sqrt(2.0 * df) + 10.0) << c.name << " df " << df;
  }
}

TEST_F(RngTest, NormalApproximationsKeepTheirMoments) {
  struct Case {
    const char* name;
    std::function<double(RngStream*)> draw;
    double mean, var;
  };
  // Checked by mean and variance only. For the binomial these are 1000 * 0.5 = 500 and 500 * 0.5 =
  // 250; a Poisson has both equal to its parameter.
  const Case cases[] = {
      {"Binomial 1000 0.5", [](RngStream* s) { return s->variates.binomial(s, 1000, 0.5); }, 500.0, 250.0},
      {"Poisson 85", [](RngStream* s) { return s->variates.poisson(s, 85.0); }, 85.0, 85.0},
      {"Poisson 1e6", [](RngStream* s) { return s->variates.poisson(s, 1e6); }, 1e6, 1e6},
  };
  for (const Case& c : cases) {
    RngStream s;
    rngTestOpen(&s, nullptr, 5.0);
    std::vector<double> x = draw(&s, c.draw);
    double m = 0.0, v = 0.0;
    for (double d : x) {
      // A normal approximation can fall below 0, but a count must not.
      EXPECT_GE(d, 0.0);
      m += d;
    }
    m /= x.size();
    for (double d : x) v += (d - m) * (d - m);
    v /= x.size() - 1.0;
    // Five standard errors plus a little over half a count. For Poisson 85 that is about 0.33 +
    // 0.6.
    EXPECT_NEAR(m, c.mean, 5.0 * std::sqrt(c.var / x.size()) + 0.6) << c.name;
    // The variance ratio of 20000 normal samples scatters by about sqrt(2 / 20000) = 0.01, so 0.06
    // is six times that.
    EXPECT_NEAR(v / c.var, 1.0, 0.06) << c.name;
  }
  RngStream s;
  rngTestOpen(&s, nullptr, 5.0);
  s.variates.binomial(&s, 1000, 0.5);
  EXPECT_EQ(s.binomialCache.normal, 1);
  s.variates.binomial(&s, 1000, 0.001);
  // The cached choice must follow the parameters: the mean falls from 500 to 1 between these
  // calls, and the normal form no longer applies.
  EXPECT_EQ(s.binomialCache.normal, 0);
}

TEST_F(RngTest, EqualSeedsEqualSequencesAndArrayForms) {
  RngStream a, b;
  rngTestOpen(&a, nullptr, 314.0);
  rngTestOpen(&b, nullptr, 314.0);
  std::vector<double> out(64, -1.0);
  // The array forms take their target and length from the stream, not from arguments.
  b.values = out.data();
  b.count = 64;
  ASSERT_EQ(b.variates.gammaArray(&b, 2.5), 0);
  // Stream a draws one at a time what b drew in bulk. Exact equality shows that both forms consume
  // the uniforms in the same order.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], a.variates.gamma(&a, 2.5)) << i;
  ASSERT_EQ(b.variates.tableArray(&b, 2, 0.5, 0.25), 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], a.variates.table(&a, 2, 0.5, 0.25)) << i;
  ASSERT_EQ(b.variates.normalArray(&b), 0);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], a.variates.normal(&a)) << i;
  // Invalid parameters fill the array with the missing value and still return 0.
  ASSERT_EQ(b.variates.weibullArray(&b, -1.0, 1.0), 0);
  for (double v : out) EXPECT_EQ(rngTestBits(v), 0xffffd10000000000ull);
  b.count = 0;
  // Refilled with -1 so that any write by the refused call would show.
  out.assign(64, -1.0);
  EXPECT_EQ(b.variates.uniformArray(&b), 1);
  EXPECT_EQ(out[0], -1.0);
  b.count = 5;
  b.values = nullptr;
  // A null target is refused like a count of 0, with return value 1.
  EXPECT_EQ(b.variates.uniformArray(&b), 1);
}

TEST_F(RngTest, InvalidParametersGiveTheMissingValue) {
  RngStream s;
  rngTestOpen(&s, nullptr, 8.0);
  // The draws are made while this list is built, in order from one stream. T rejects 0.05 although
  // it is positive, while 0.5 is drawn in the fit test. Table with -1 is given no probabilities at
  // all.
  const std::vector<std::pair<const char*, double>> draws = {
      {"Bernoulli -0.1", s.variates.bernoulli(&s, -0.1)},
      {"Bernoulli 1.1", s.variates.bernoulli(&s, 1.1)},
      {"Beta 0 2", s.variates.beta(&s, 0.0, 2.0)},
      {"Beta 0 0.5", s.variates.beta(&s, 0.0, 0.5)},
      {"Beta 1 -3", s.variates.beta(&s, 1.0, -3.0)},
      {"ChiSquare 0", s.variates.chiSquare(&s, 0.0)},
      {"F 0 1", s.variates.f(&s, 0.0, 1.0)},
      {"T 0.05", s.variates.t(&s, 0.05)},
      {"Hypergeometric 0 0 0", s.variates.hypergeometric(&s, 0, 0, 0)},
      {"Hypergeometric 5 6 1", s.variates.hypergeometric(&s, 5, 6, 1)},
      {"Hypergeometric 5 -1 1", s.variates.hypergeometric(&s, 5, -1, 1)},
      {"NegBinomial 0 1", s.variates.negBinomial(&s, 0.0, 1.0)},
      {"NegBinomial 0.5 0", s.variates.negBinomial(&s, 0.5, 0.0)},
      {"Triangular 1.5", s.variates.triangular(&s, 1.5)},
      {"Weibull 1 0", s.variates.weibull(&s, 1.0, 0.0)},
      {"Geometric 0", s.variates.geometric(&s, 0.0)},
      {"Geometric -0.5", s.variates.geometric(&s, -0.5)},
      {"Binomial -1 0.5", s.variates.binomial(&s, -1, 0.5)},
      {"Binomial 10 1.5", s.variates.binomial(&s, 10, 1.5)},
      {"Poisson -2", s.variates.poisson(&s, -2.0)},
      {"Table -1", s.variates.table(&s, -1)},
      {"Gamma NaN", s.variates.gamma(&s, std::nan(""))},
  };
  // The missing value is a NaN, so an ordinary comparison would fail even when the result is
  // right.
  for (const auto& d : draws) EXPECT_EQ(rngTestBits(d.second), 0xffffd10000000000ull) << d.first;
  // The valid limits next to the rejected values: success is certain at the first trial, there are
  // no failures to count, and a sum of zero terms is 0.
  EXPECT_EQ(s.variates.geometric(&s, 1.0), 1.0);
  EXPECT_EQ(s.variates.negBinomial(&s, 1.0, 2.0), 0.0);
  EXPECT_EQ(s.variates.erlang(&s, 0), 0.0);
}

TEST_F(RngTest, NonFiniteParametersGiveTheMissingValue) {
  // Poisson(+inf) gave 0 about half the time (inf - inf, then fmax), NegBinomial with p
  // below about 1e-308 reached it, F(d1, inf) and Weibull(1e-300, inf) gave NaN.  Every
  // non-finite parameter, in every position, gives the missing value on every draw.
  RngStream s;
  rngTestOpen(&s, nullptr, 8.0);
  const double inf = HUGE_VAL, nan = std::nan("");
  using Draw = std::function<double(double)>;  // the variate with one parameter varied
  // The other parameter of each entry is held at a valid value, so the varied one alone decides
  // the outcome.
  const std::vector<std::pair<const char*, Draw>> variates = {
      {"Poisson", [&](double v) { return s.variates.poisson(&s, v); }},
      {"NegBinomial p", [&](double v) { return s.variates.negBinomial(&s, v, 2.0); }},
      {"NegBinomial r", [&](double v) { return s.variates.negBinomial(&s, 0.5, v); }},
      {"F d1", [&](double v) { return s.variates.f(&s, v, 3.0); }},
      {"F d2", [&](double v) { return s.variates.f(&s, 2.0, v); }},
      {"Weibull a", [&](double v) { return s.variates.weibull(&s, v, 1.0); }},
      {"Weibull b", [&](double v) { return s.variates.weibull(&s, 1e-300, v); }},
      {"Gamma", [&](double v) { return s.variates.gamma(&s, v); }},
      {"ChiSquare", [&](double v) { return s.variates.chiSquare(&s, v); }},
      {"T", [&](double v) { return s.variates.t(&s, v); }},
      {"Beta a", [&](double v) { return s.variates.beta(&s, v, 2.0); }},
      {"Beta b", [&](double v) { return s.variates.beta(&s, 2.0, v); }},
      {"Binomial p", [&](double v) { return s.variates.binomial(&s, 10, v); }},
      {"Geometric", [&](double v) { return s.variates.geometric(&s, v); }},
      {"Bernoulli", [&](double v) { return s.variates.bernoulli(&s, v); }},
      {"Triangular", [&](double v) { return s.variates.triangular(&s, v); }},
  };
  // Repeated 64 times because a bad value may come through on some draws and not on others.
  for (const auto& [name, draw] : variates)
    for (double v : {inf, -inf, nan})
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(rngTestBits(draw(v)), 0xffffd10000000000ull) << name << " " << v << " draw " << i;
  // Found by the fuzz driver: a Poisson mean within reach of overflow and a geometric p
  // so small that the count overflows gave infinity; a count is finite or missing.
  for (int i = 0; i < 64; ++i) {
    const double pois = s.variates.poisson(&s, DBL_MAX), geo = s.variates.geometric(&s, 1e-310);
    // Either outcome is accepted, as the count may or may not overflow; infinity and other NaN
    // patterns are not.
    EXPECT_TRUE(rngTestBits(pois) == 0xffffd10000000000ull || std::isfinite(pois)) << pois;
    EXPECT_TRUE(rngTestBits(geo) == 0xffffd10000000000ull || std::isfinite(geo)) << geo;
  }
  // p = 1e-310: the mean gamma * (1 - p) / p overflows for most gamma draws (then the
  // missing value, never 0), else it is a finite count.
  for (int i = 0; i < 64; ++i) {
    const double d = s.variates.negBinomial(&s, 1e-310, 1.0);
    ASSERT_TRUE(rngTestBits(d) == 0xffffd10000000000ull || (std::isfinite(d) && d > 0.0)) << d;
  }
}

TEST_F(RngTest, HypergeometricOfTheLargestSampleEnds) {
  // The draw counter overflowed at n = INT32_MAX and the loop never ended.  A population
  // with no success (or all successes) still walks the whole sample: the result is exact.
  RngStream s;
  rngTestOpen(&s, nullptr, 8.0);
  // No item is a success, so the count is 0; in the next call every item is one, so it equals the
  // sample size, which a double holds exactly.
  EXPECT_EQ(s.variates.hypergeometric(&s, INT32_MAX, 0, INT32_MAX), 0.0);
  EXPECT_EQ(s.variates.hypergeometric(&s, INT32_MAX, INT32_MAX, INT32_MAX), double(INT32_MAX));
}

TEST_F(RngTest, ScriptedEdgeCases) {
  RngStream s;
  rngTestOpen(&s, nullptr, 8.0);
  // Two normal draws: a pair of uniforms per try the first time, none the second.
  scriptStream(&s, {0.9, 0.9, 0.75, 0.5});
  // The first pair maps to 0.8 and 0.8, whose squares add up to 1.28, outside the unit circle, so
  // it is rejected. The second maps to 0.5 and 0 with s = 0.25 and is accepted.
  const double z1 = s.variates.normal(&s);
  EXPECT_EQ(gUDraws, 4);
  EXPECT_EQ(z1, 0.5 * std::sqrt(-2.0 * std::log(0.25) / 0.25));
  // The partner is 0 times the same factor. It comes from the cache, so the draw count stays at 4.
  EXPECT_EQ(s.variates.normal(&s), 0.0);
  EXPECT_EQ(gUDraws, 4);
  // The polar method rejects s = 0 (both uniforms 0.5) instead of returning NaN.
  scriptStream(&s, {0.5, 0.5, 0.75, 0.5});
  EXPECT_EQ(s.variates.normal(&s), z1);
  // Cauchy rejects a denominator of 0.
  scriptStream(&s, {0.7, 0.5, 0.7, 0.6});
  // 2 * 0.5 - 1 is 0, so the first pair is dropped; the second gives 0.4 / 0.2 = 2. The comparison
  // allows rounding because 0.7 and 0.6 are not exact in binary.
  EXPECT_DOUBLE_EQ(s.variates.cauchy(&s), 2.0);
  // Gamma(1) = -ln U; Erlang(3) = -ln(u1 u2 u3).
  scriptStream(&s, {0.25});
  EXPECT_EQ(s.variates.gamma(&s, 1.0), -std::log(0.25));
  scriptStream(&s, {0.5, 0.25, 0.125});
  // The product is 1/64, so the result is ln 64, about 4.16.
  EXPECT_EQ(s.variates.erlang(&s, 3), -std::log(0.5 * 0.25 * 0.125));
  // Beta(1, 1) is U itself; F with a beta draw of exactly 1 is 0.
  scriptStream(&s, {0.375});
  EXPECT_EQ(s.variates.beta(&s, 1.0, 1.0), 0.375);
  scriptStream(&s, {1e-10});
  EXPECT_EQ(s.variates.f(&s, 2.0, 0.02), 0.0);
  // Table probabilities summing below U give c + 1.
  scriptStream(&s, {0.95});
  // 0.5 + 0.25 = 0.75 stays below 0.95, so neither of the two outcomes is taken and 3 is returned.
  EXPECT_EQ(s.variates.table(&s, 2, 0.5, 0.25), 3.0);
  // Triangular and Weibull closed forms.
  scriptStream(&s, {0.2});
  // 0.2 lies below the mode 0.3, so the rising branch sqrt(mode * U) applies and gives about
  // 0.245.
  EXPECT_EQ(s.variates.triangular(&s, 0.3), std::sqrt(0.3 * 0.2));
  scriptStream(&s, {0.5});
  // Inverse of the distribution function, b * (-ln U)^(1/a): 3 * sqrt(0.693) is about 2.50.
  EXPECT_EQ(s.variates.weibull(&s, 2.0, 3.0), 3.0 * std::pow(-std::log(0.5), 0.5));
}

TEST_F(RngTest, ErlangOfLargeShapesStaysFinite) {
  RngStream s;
  rngTestOpen(&s, nullptr, 21.0);
  // A product of 800 uniforms underflows; the draw must not become infinite.
  scriptStream(&s, {}, 0.3);
  // 0.3^800 is about 1e-418, far below the smallest double, and its logarithm would be infinite.
  // The expected sum of logarithms is about 963.2.
  EXPECT_DOUBLE_EQ(s.variates.erlang(&s, 800), -800.0 * std::log(0.3));
  // Opening again puts the real uniform source back in place of the script.
  rngTestOpen(&s, nullptr, 21.0);
  const double big = s.variates.erlang(&s, 2147483647);
  EXPECT_TRUE(std::isfinite(big));
  // The relative spread of a sum of 2^31 exponentials is about 2.2e-5, so 1e-3 leaves ample room.
  EXPECT_NEAR(big / 2147483647.0, 1.0, 1e-3);
}

TEST_F(RngTest, RejectionLoopsGiveUpOnAStuckGenerator) {
  RngStream s;
  rngTestOpen(&s, nullptr, 8.0);
  const double missing = rngMissingValue();
  scriptStream(&s, {}, 0.9);
  // Both uniforms map to 0.8, so every pair falls outside the unit circle and the loop must end by
  // its own limit.
  EXPECT_EQ(rngTestBits(s.variates.normal(&s)), rngTestBits(missing));
  // 0.9 is above p = 0.5, so no trial succeeds.
  EXPECT_EQ(rngTestBits(s.variates.geometric(&s, 0.5)), rngTestBits(missing));
  scriptStream(&s, {}, 0.5);
  // 0.5 maps to a denominator of 0 on every try.
  EXPECT_EQ(rngTestBits(s.variates.cauchy(&s)), rngTestBits(missing));
  // A failing uniform (the missing value, a NaN) cannot hang the draws either.
  scriptStream(&s, {}, missing);
  // Comparisons with a NaN are false, so a loop that waits for one to hold needs another way out.
  EXPECT_TRUE(std::isnan(s.variates.normal(&s)));
  EXPECT_TRUE(std::isnan(s.variates.gamma(&s, 2.5)));
  EXPECT_TRUE(std::isnan(s.variates.beta(&s, 0.5, 0.5)));
  EXPECT_TRUE(std::isnan(s.variates.beta(&s, 2.0, 3.0)));
  EXPECT_TRUE(std::isnan(s.variates.beta(&s, 0.5, 3.0)));
  // Poisson differs from the draws above: it must end as well, but its result is not a NaN.
  EXPECT_FALSE(std::isnan(s.variates.poisson(&s, 20.5)));
}

TEST_F(RngTest, ConstantOutputStatesAreAvoided) {
  // Each of these once left a generator on one output for ever, so the
  // polar normal and the redrawing uniforms never returned.
  struct Case {
    const char* name;
    void (*build)(RngMethod*);
    std::function<void(RngGen&)> setup;
  };
  // As long as the longest key used below; the shorter keys use its first bytes.
  const uint8_t zeros[2496] = {};
  // 2147483647 and 4294967294 both leave remainder 0 modulo 2147483647, and a multiplicative
  // generator stays at 0 once there. An all-zero xorshift or twister state likewise reproduces
  // itself. The MT1998 seed has equal halves, which cancel when combined by exclusive or.
  const Case cases[] = {
      {"PELMO 2147483647", rngBuildPelmo, [](RngGen& g) { g.m.seedU32(g.st, 2147483647u); }},
      {"PELMO 4294967294", rngBuildPelmo, [](RngGen& g) { g.m.seedU32(g.st, 4294967294u); }},
      {"SUBKEY32 without key", rngBuildSubkey32, [](RngGen& g) { g.m.seedU32(g.st, 10); }},
      {"SUBKEY64 without key", rngBuildSubkey64, [](RngGen& g) { g.m.seedU64(g.st, 10); }},
      {"XOR64 zero key", rngBuildXor64, [&](RngGen& g) { g.m.setKeyBytes(g.st, zeros, 8, 0); }},
      {"XOR128 zero key", rngBuildXor128, [&](RngGen& g) { g.m.setKeyBytes(g.st, zeros, 16, 0); }},
      {"XOR1024 zero key", rngBuildXor1024, [&](RngGen& g) { g.m.setKeyBytes(g.st, zeros, 3, 0); }},
      {"XOR4096 zero key", rngBuildXor4096, [&](RngGen& g) { g.m.setKeyBytes(g.st, zeros, 512, 0); }},
      {"MH3 zero key", rngBuildMh3, [&](RngGen& g) { g.m.setKeyBytes(g.st, zeros, 8, 0); }},
      {"MT1998 folded to 0", rngBuildMt1998, [](RngGen& g) { g.m.seedU64(g.st, 0x0000000500000005ull); }},
      {"MT32 zero key", rngBuildMt32, [&](RngGen& g) { g.m.setKeyBytes(g.st, zeros, 2496, 0); }},
      {"MT64 zero key", rngBuildMt64, [&](RngGen& g) { g.m.setKeyBytes(g.st, zeros, 2496, 0); }},
  };
  for (const Case& c : cases) {
    RngGen g(c.build);
    c.setup(g);
    std::vector<double> u;
    for (int i = 0; i < 8; ++i) u.push_back(g.m.uniformOpen(g.st));
    // Sorting brings equal values together, which std::unique needs to count distinct ones, and
    // puts the extremes at the ends.
    std::sort(u.begin(), u.end());
    EXPECT_GT(u.front(), 0.0) << c.name;
    EXPECT_LT(u.back(), 1.0) << c.name;
    // All eight draws must differ, so even a short cycle fails.
    EXPECT_EQ(std::unique(u.begin(), u.end()) - u.begin(), 8) << c.name;
  }
  // Through a stream: PELMO seeded 2147483647 draws normals.
  RngStream s;
  rngTestOpen(&s, "PELMO", 2147483647.0);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(rngIsMissing(s.variates.normal(&s)));
}

TEST_F(RngTest, StreamsOnSeveralThreadsStayIndependent) {
  const int kThreads = 4, kDraws = 20000;
  // Both outer vectors get their full size before any thread starts. Each thread then appends to
  // its own element, and no lock is needed.
  std::vector<std::vector<double>> expect(kThreads), got(kThreads);
  const char* methods[kThreads] = {nullptr, "MT64", "FRY2X32", "PCG"};
  for (int t = 0; t < kThreads; ++t) {
    RngStream s;
    rngTestOpen(&s, methods[t], t + 1.0);
    // The expected values are drawn on this thread first. Mixing normals with uniforms exercises
    // the normal cache as well as the generator state.
    for (int i = 0; i < kDraws; ++i) expect[t].push_back(s.variates.normal(&s) + s.variates.uniform(&s));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while threads run; the rest is captured by reference
    // and outlives the joins below.
    threads.emplace_back([&, t] {
      RngStream s;
      std::memset(&s, 0, sizeof s);
      s.request = methods[t];
      s.requestedSeed = t + 1.0;
      // A failed open leaves got[t] empty, and the comparison at the end then fails for that
      // thread.
      if (rngStreamOpen(&s) != 0) return;
      for (int i = 0; i < kDraws; ++i) got[t].push_back(s.variates.normal(&s) + s.variates.uniform(&s));
    });
  }
  // The results may be read only after the join, which also orders the threads' writes before the
  // comparison.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[t], expect[t]) << t;
}
