#pragma once

#include "orders/OrderFormService.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace verdalo {

// The order form's item picker: the pinyin box, the categories with their own pinyin box, the subcategories, and
// the items as icons or a list with their stock total; above the items a returning caller's row, the last order
// again and the usual items. The form finds the items the picker asks for and puts what is picked in the cart,
// which it sets beside the items.
class ItemPicker : public QWidget
{
    Q_OBJECT
public:
    explicit ItemPicker(QWidget *parent);

    // `w` (the cart) in the third column, beside the items and under the returning caller's row.
    void setBeside(QWidget *w);
    // The categories after "全部"; unless `keepChosen` the chosen one goes back to "全部".
    void setCategories(const QStringList &names, bool keepChosen);
    // The category chosen last ("全部" for all).
    QString category() const { return m_category; }
    // The subcategories of the chosen category, rows of 小类名称 and 种类.
    void setSubcategories(const Rows &rows);
    // The items to pick from. Only the view on screen is filled: a catalogue of a thousand items costs half as
    // much when a call opens the form, and the other view fills itself when the operator switches to it.
    void showItems(std::vector<ItemEntry> items);
    // The repeat button (usable when there is a last order) and a button for each usual item.
    void showRepeats(bool lastOrder, const std::vector<UsualItem> &usualItems);
    // The in-category pinyin box and its captions, shown or not.
    void offerCategoryPinyin(bool on);
    // Picks the current item of the view on screen, if there is one.
    void pickCurrent();

    QLineEdit *pinyin = nullptr;
    QListWidget *categories = nullptr;
    QLabel *chosenCategory = nullptr;
    QLineEdit *categoryPinyin = nullptr;
    QListWidget *subcategories = nullptr;
    QStackedWidget *itemViews = nullptr;
    QListWidget *itemIcons = nullptr;
    QTreeWidget *itemList = nullptr;
    QLabel *stockTotal = nullptr;
    // The returning caller's row: the last order again (F3) and the usual items (Alt+1…9).
    QWidget *repeatRow = nullptr;
    QPushButton *repeatButton = nullptr;
    QList<QAbstractButton *> usualButtons;
    QLabel *usualNote = nullptr;

signals:
    // Catalogue item `id` picked, with the stock the view shows for it.
    void itemPicked(qlonglong id, double stock);
    // The items of `category` (and `subcategory`) matching the initials `search` are wanted.
    void itemsWanted(const QString &category, const QString &subcategory, const QString &search);
    // A category was clicked: its subcategories and items are wanted.
    void categoryChosen(const QString &category);
    // The operator chose the icons or the list from the views' menu.
    void viewChosen(bool icons);
    // A usual item's button was clicked (0 for the first).
    void usualItemAsked(int index);

private:
    QWidget *makeRepeatRow();
    void fillItemView();

    QString m_category = QStringLiteral("全部");
    QList<QLabel *> m_categoryPinyinCaptions;
    std::vector<ItemEntry> m_items; // the list the item views show
    unsigned m_filledViews = 0; // which of the two views hold m_items (bit 0: icons, bit 1: list)
};

} // namespace verdalo
