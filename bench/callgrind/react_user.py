# react_user: 100,000 changes of a reactive field made by a function over its locals, the relation reading two fields
class Reactor:
    def __init__(self, **fields):
        object.__setattr__(self, "_relations", [])
        for name, value in fields.items():
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        object.__setattr__(self, name, value)
        for source, action in self._relations:
            if source == name:
                action()


counter = Reactor(count=0, step=2)
display = Reactor(shown=0)


def relation():
    display.shown = counter.count * counter.step


counter._relations.append(("count", relation))
counter._relations.append(("step", relation))
relation()


def run_changes(source, rounds):
    k = 0
    for _ in range(rounds):
        k = k + 1
        source.count = k
    return k


run_changes(counter, 100_000)
print(display.shown)
