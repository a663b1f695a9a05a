#!/bin/sh
# Makes the fixtures of the matrix and regression tests and their reference
# values: python3-numpy draws the data (fixed seeds) and computes the
# determinants, inverses and solutions with numpy.linalg; R (r-base-core)
# fits the regressions with lm() and anova(). Run it from this folder:
#   sh make_analysis_refs.sh
# It writes mat6_{a,b,c}.csv (6 rows of 7 numbers: A and a right-hand side),
# mat6_ref.txt, regr_{noise,thousands,years}.csv (y first) and regr_ref.txt.
set -eu
/usr/bin/python3 - <<'PY'
import numpy as np
out = open("mat6_ref.txt", "w")
rng = np.random.RandomState(126)
mats = {
    "a": rng.uniform(-5, 5, (6, 6)).round(3),
    "b": (rng.randint(-9, 10, (6, 6)) + np.diag([40, 35, 30, 45, 50, 38])).astype(float),
    "c": np.array([[1.0 / (i + j + 1) + (i == j) for j in range(6)] for i in range(6)]).round(6),
}
for name, a in mats.items():
    rhs = rng.uniform(-10, 10, 6).round(2)
    np.savetxt("mat6_%s.csv" % name, np.column_stack([a, rhs]), delimiter=",", fmt="%.17g")
    out.write("%s det %.17g\n" % (name, np.linalg.det(a)))
    inv = np.linalg.inv(a)
    for i in range(6):
        out.write("%s inv %s\n" % (name, " ".join("%.17g" % v for v in inv[i])))
    out.write("%s solve %s\n" % (name, " ".join("%.17g" % v for v in np.linalg.solve(a, rhs))))
out.close()

rng = np.random.RandomState(2026)
x = rng.uniform(0, 10, (30, 3)).round(1)
y = (2 + 1.5 * x[:, 0] - 0.7 * x[:, 1] + 0.3 * x[:, 2] + rng.normal(0, 1, 30)).round(3)
np.savetxt("regr_noise.csv", np.column_stack([y, x]), delimiter=",", fmt="%.17g")
x1 = rng.uniform(1000, 9000, 40).round(0)
x2 = rng.uniform(10, 99, 40).round(1)
y = (50 + 0.02 * x1 + 3 * x2 + rng.normal(0, 10, 40)).round(2)
np.savetxt("regr_thousands.csv", np.column_stack([y, x1, x2]), delimiter=",", fmt="%.17g")
years = np.arange(1990, 2021).astype(float)
x2 = rng.uniform(0, 100, 31).round(1)
y = (3 + 0.5 * years + 0.1 * x2 + rng.normal(0, 2, 31)).round(2)
np.savetxt("regr_years.csv", np.column_stack([y, years, x2]), delimiter=",", fmt="%.17g")
PY
Rscript - <<'R'
out <- file("regr_ref.txt", "w")
for (name in c("noise", "thousands", "years")) {
  d <- read.csv(paste0("regr_", name, ".csv"), header = FALSE)
  k <- ncol(d) - 1
  names(d) <- c("y", paste0("x", 1:k))
  fit <- lm(y ~ ., data = d)
  s <- summary(fit)
  a <- anova(fit)
  n <- nrow(d)
  sse <- sum(resid(fit)^2)
  sst <- sum((d$y - mean(d$y))^2)
  ssr <- sum(a[["Sum Sq"]][1:k])
  w <- function(key, v) writeLines(paste(name, key, paste(formatC(v, digits = 17, format = "g"), collapse = " ")), out)
  w("b", coef(fit))
  w("se", s$coefficients[, 2])
  w("t", s$coefficients[, 3])
  w("means", colMeans(d))
  w("sse", sse); w("ssr", ssr); w("sst", sst)
  w("msr", ssr / k); w("mse", sse / (n - k - 1))
  w("f", s$fstatistic[["value"]])
  w("s", s$sigma); w("cv", 100 * s$sigma / mean(d$y))
  w("r2", s$r.squared); w("adjr2", s$adj.r.squared)
  w("df", c(k, n - k - 1, n - 1))
}
close(out)
R
