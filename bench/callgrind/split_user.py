# split_user: a text of 1.3M words split at its spaces, in a function (the last piece is empty)
def count_words(text):
    pieces = text.split(" ")
    return len(pieces)


print(count_words("word " * 1_300_000))
