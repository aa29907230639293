#!/usr/bin/env python3
"""Rows of the TmForward and TmInverse bit tables in tm_test.cpp: the series
of the projection on row 0 written out term by term in Python doubles, in the
order and grouping of the formulas, with every whole power of A, D, x, k0
and N1 an exact rational power rounded once (fractions.Fraction). The cosine,
tangent, radii, meridian arc and footpoint latitude are the engine's values
at the point (each tested on its own), recorded below as inputs. Prints C++
rows, with the value the product chains x x x, (x x)(x x), ... give where it
differs.

  python3 tests/geodesy/tm_reference.py
"""
from fractions import Fraction

h = float.fromhex
E2, EP2, LAM0 = h("0x1.b6b90f43ee48p-8"), h("0x1.b9adfe3dff7b7p-8"), h("0x1.acee9f37bebd5p-2")  # e^2, e'^2, lambda0 of row 0
K0, FE, FN = 0.9996, 500000.0, 0.0

# phi, lambda (rad); cos phi, tan phi, N(phi), MeridianArc(phi).
FORWARD = [
    ("0x1.32b59031f594ep-1", "0x1.5d72312986428p-2", "0x1.a6d947a428834p-1", "0x1.5d8edc4350259p-1", "0x1.85b49cfddf242p+22", "0x1.cfcc814b80b4fp+21"),
    ("0x1.33b4db4e4b8d4p-1", "0x1.0a802f2edd68bp-1", "0x1.a649208c6f79ep-1", "0x1.5f05a6791b63cp-1", "0x1.85b53883c7157p+22", "0x1.d14f5c349117ap+21"),
    ("0x1.59046bb9cc1b9p-1", "0x1.04dd9dd1408f1p-1", "0x1.9015fa14dd2eap-1", "0x1.98dcc3f3774b8p-1", "0x1.85cc88f021ff3p+22", "0x1.04ef2d001930fp+22"),
    ("0x1.3d52969ed6b02p-1", "0x1.0b2eedd519076p-1", "0x1.a0c622a4c0fcbp-1", "0x1.6d581eed1867p-1", "0x1.85bb2001ededfp+22", "0x1.dfe212e1cc11ep+21"),
]
# easting, northing (m); cos phi1, tan phi1, N(phi1), phi1.
INVERSE = [
    ("0x1.029a05810624ep+18", "0x1.06a703353f7cfp+22", "0x1.8e94b99aa8cf5p-1", "0x1.9cd0b1590b898p-1", "0x1.85ce12033f301p+22", "0x1.5b6bfed6d0157p-1"),
    ("0x1.ad6157fff6849p+19", "0x1.ede3909a05383p+21", "0x1.9b42f739b9d8ap-1", "0x1.7bacbebb8ec69p-1", "0x1.85c0f417b0953p+22", "0x1.46b174bb63c5bp-1"),
    ("0x1.e9b9c37c3fd76p+17", "0x1.e4199d3fa969cp+21", "0x1.9f13b1f66e532p-1", "0x1.71c102be51bdcp-1", "0x1.85bced72610cep+22", "0x1.403b90e039b33p-1"),
]


def power(x, n):
    v = Fraction(x) ** n
    return v.numerator / v.denominator


def chain(x, n):
    x2 = x * x
    return {3: x2 * x, 4: x2 * x2, 5: x2 * x2 * x, 6: x2 * x2 * x2}[n]


def forward(phi, lam, c, t, N, M, pw):
    T = t * t
    eta2 = E2 * (c * c) / (1 - E2)
    eta4 = eta2 * eta2
    A = (lam - LAM0) * c
    A2 = A * A
    A3, A4, A5, A6 = (pw(A, n) for n in (3, 4, 5, 6))
    easting = K0 * N * A * (1 + A2 * ((1 - T + eta2) / 6 + (
        5 - 18 * T + T * T + 14 * eta2 - 58 * T * eta2) * A2 / 120)) + FE
    northing = K0 * (M + (N * t / 2) * A2 + (N * t / 24) * (
        5 - T + 9 * eta2 + 4 * eta4) * A4 + (N * t / 720) * (
        61 - 58 * T) * A6) + FN
    gamma = A * t + (1 + 3 * eta2 + 4 * eta4) * A3 * t / 3 + (
        2 - T) * A5 * t / 15
    return easting, northing, gamma


def inverse(easting, northing, c1, t, N1, phi1, pw):
    x = easting - FE
    T = t * t
    eta2 = EP2 * (c1 * c1)
    eta4 = eta2 * eta2
    D = x / (N1 * K0)
    D2 = D * D
    phi = phi1 + t * D2 * (-(1 + eta2) / 2 + D2 * ((
        5 + 3 * T + 6 * eta2 - 3 * eta4 - 6 * T * eta2 - 9 * T * eta4) / 24
        - (61 + 90 * T + 45 * (T * T)) * D2 / 720))
    lam = LAM0 + D * (1 - (1 + 2 * T + eta2) * D2 / 6 + (
        5 + 6 * eta2 + 28 * T + 8 * T * eta2 + 24 * (T * T)) * pw(D, 4)
        / 120) / c1
    gamma = t * D - t * (1 + T - eta2 - 2 * eta4) * pw(x, 3) / (
        3 * pw(K0, 3) * pw(N1, 3)) + t * (2 + 5 * T + 3 * (T * T)) * pw(
        D, 5) / 15
    return phi, lam, gamma


def rows(table, f, names):
    for r in table:
        v = [h(s) for s in r]
        out = f(*v, power)
        old = f(*v, chain)
        note = "; ".join("%s by the chains %s" % (n, b.hex())
                         for n, a, b in zip(names, out, old) if a != b)
        print("        {%s}, // %s" % (
            ", ".join(x.hex() for x in v[:2] + list(out)), note or "same"))


print("forward:")
rows(FORWARD, forward, ("easting", "northing", "gamma"))
print("inverse:")
rows(INVERSE, inverse, ("phi", "lambda", "gamma"))
