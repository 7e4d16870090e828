"""How a case ends other than by passing."""


class CaseFailure(Exception):
    pass


class SkipCase(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)
