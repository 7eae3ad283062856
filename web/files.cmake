# The page's files that `quarvelin serve` serves, by the names the page refers to them by:
# the one fixed list for whatever embeds or serves them (index.html is also the answer to /).
set(QUARVELIN_WEB_FILES index.html style.css plots.js mechanism.js app.js)
