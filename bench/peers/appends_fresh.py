# appends_fresh: appends with names the boot never made
def build_up():
    chars = 10_000_000
    built = ""
    for _ in range(chars // 2):
        built += "x"
        built += "y"
    print(len(built), built[-1])


build_up()
