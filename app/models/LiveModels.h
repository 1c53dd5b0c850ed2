/*
 * Declares the room, category, game, banner and search models that live, game, search and home
 * replies map into. Each is a BaseModel whose text fields (counts included, held as texts) and
 * nested model lists the mapper fills by the class's key table and text members. Container models
 * such as LiveAllModel, LiveGameHomeModel, LiveGameRoomsModel, SearchHotListModel and
 * GameListModel name their list element classes with ModelKey::array, so the mapper descends into
 * them. Of the classes here, LiveRoomModel alone declares derived values, computed from its text
 * fields in LiveModels.cpp.
 */
#pragma once
#include "app/models/BaseModel.h"

// One room in a list: live and game lists, home sections, search, subscriptions, history.
class LiveRoomInfoModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(LiveRoomInfoModel)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString img MEMBER img)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString number MEMBER number)
    Q_PROPERTY(QString nickName MEMBER nickName)
    Q_PROPERTY(QString gameName MEMBER gameName)
    Q_PROPERTY(QString online MEMBER online)
    Q_PROPERTY(QString headImg MEMBER headImg)
public:
    using BaseModel::BaseModel;
    // Every text property of the class appears, so all eight are filled in place.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::roomId, &ModelSelf::img, &ModelSelf::name, &ModelSelf::number, &ModelSelf::nickName,
                &ModelSelf::gameName, &ModelSelf::online, &ModelSelf::headImg};
    }
    static ModelKeyTable keyTable()
    {
        // roomId is read from the JSON key "id"; the other seven map under their own names.
        return {ModelKey::rename("roomId", QStringLiteral("id"))};
    }
    QString roomId;
    QString img;
    QString name;
    // Kept as the reply's text; unlike LiveRoomModel, this class derives no integer from it.
    QString number;
    QString nickName;
    QString gameName;
    QString online;
    QString headImg;
};

// One live room in full: streams, chat server, audience and the viewer's state in the room.
class LiveRoomModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(LiveRoomModel)
    Q_PROPERTY(QString roomid MEMBER roomid)
    Q_PROPERTY(QString img MEMBER img)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString number MEMBER number)
    Q_PROPERTY(QString nickName MEMBER nickName)
    Q_PROPERTY(QString gameName MEMBER gameName)
    Q_PROPERTY(QString online MEMBER online)
    Q_PROPERTY(QString imUrl MEMBER imUrl)
    Q_PROPERTY(QString imPort MEMBER imPort)
    Q_PROPERTY(QString imRoom MEMBER imRoom)
    Q_PROPERTY(QString imConference MEMBER imConference)
    Q_PROPERTY(QString intro MEMBER intro)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString bi MEMBER bi)
    Q_PROPERTY(QString isAnchor MEMBER isAnchor)
    Q_PROPERTY(QString isRelation MEMBER isRelation)
    Q_PROPERTY(QString rtmp MEMBER rtmp)
    Q_PROPERTY(QString rtmpHd MEMBER rtmpHd)
    Q_PROPERTY(QString rtmpSd MEMBER rtmpSd)
    Q_PROPERTY(QString relation MEMBER relation)
    Q_PROPERTY(QString time MEMBER time)
    Q_PROPERTY(QString baseNumber MEMBER baseNumber)
    Q_PROPERTY(QString multipleNumber MEMBER multipleNumber)
    Q_PROPERTY(QString flowerStock MEMBER flowerStock)
    Q_PROPERTY(QString flowerTime MEMBER flowerTime)
    Q_PROPERTY(QString maxNumber MEMBER maxNumber)
    Q_PROPERTY(QString isGet MEMBER isGet)
    Q_PROPERTY(QString ticketNum MEMBER ticketNum)
    Q_PROPERTY(QString uIdentity MEMBER uIdentity)
    Q_PROPERTY(QString isGag MEMBER isGag)
    Q_PROPERTY(QString isQBi MEMBER isQBi)
public:
    using BaseModel::BaseModel;
    // Every text property appears, so the mapper fills all of them in place. A property added to
    // the class but left out here would be written through its generated setter instead.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::roomid, &ModelSelf::img, &ModelSelf::name, &ModelSelf::number, &ModelSelf::nickName,
                &ModelSelf::gameName, &ModelSelf::online, &ModelSelf::imUrl, &ModelSelf::imPort, &ModelSelf::imRoom,
                &ModelSelf::imConference, &ModelSelf::intro, &ModelSelf::icon, &ModelSelf::bi, &ModelSelf::isAnchor,
                &ModelSelf::isRelation, &ModelSelf::rtmp, &ModelSelf::rtmpHd, &ModelSelf::rtmpSd, &ModelSelf::relation,
                &ModelSelf::time, &ModelSelf::baseNumber, &ModelSelf::multipleNumber, &ModelSelf::flowerStock,
                &ModelSelf::flowerTime, &ModelSelf::maxNumber, &ModelSelf::isGet, &ModelSelf::ticketNum,
                &ModelSelf::uIdentity, &ModelSelf::isGag, &ModelSelf::isQBi};
    }
    static ModelKeyTable keyTable()
    {
        // Only roomid is renamed, from "id". The property is spelled roomid here and roomId in
        // LiveRoomInfoModel, but both read the same JSON key.
        return {ModelKey::rename("roomid", QStringLiteral("id"))};
    }
    QString roomid;
    QString img;
    QString name;
    // The raw audience count. numberInteger multiplies it by multipleNumber and adds baseNumber,
    // reading each with integerValue, so non-numeric text counts as 0.
    QString number;
    QString nickName;
    QString gameName;
    QString online;
    QString imUrl;
    QString imPort;
    // roomName joins imRoom and imConference into the chat room address.
    QString imRoom;
    QString imConference;
    QString intro;
    QString icon;
    QString bi;
    QString isAnchor;
    QString isRelation;
    QString rtmp;
    QString rtmpHd;
    QString rtmpSd;
    QString relation;
    QString time;
    // Added after the product. A negative value lowers the total, which saturates rather than
    // overflows.
    QString baseNumber;
    QString multipleNumber;
    QString flowerStock;
    QString flowerTime;
    QString maxNumber;
    QString isGet;
    QString ticketNum;
    QString uIdentity;
    QString isGag;
    QString isQBi;

    // The chat room address: room name "@" conference service.
    QString roomName() const;
    // The audience shown: number x multipleNumber + baseNumber, 0 when below 1.
    qint64 numberInteger() const;
    // The decimal text of numberInteger's result, for example "41", or "0" when the total is below
    // 1.
    QString numberString() const;
};

// A game category: one tab of a pager.
class CategoryModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(CategoryModel)
    Q_PROPERTY(QString categoryId MEMBER categoryId)
    Q_PROPERTY(QString name MEMBER name)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::categoryId, &ModelSelf::name};
    }
    static ModelKeyTable keyTable()
    {
        // categoryId comes from the JSON key "id", as the room and game ids do in the other
        // classes.
        return {ModelKey::rename("categoryId", QStringLiteral("id"))};
    }
    QString categoryId;
    QString name;
};

// A page of the live tab: its categories and rooms.
class LiveAllModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(LiveAllModel)
    Q_PROPERTY(QList<QSharedPointer<CategoryModel>> types MEMBER types)
    Q_PROPERTY(QList<QSharedPointer<LiveRoomInfoModel>> rooms MEMBER rooms)
public:
    using BaseModel::BaseModel;
    // There are no text properties and no textMembers. Both lists take their element classes from
    // these entries and their JSON keys from the property names "types" and "rooms".
    static ModelKeyTable keyTable()
    {
        return {ModelKey::array<CategoryModel>("types"),
                ModelKey::array<LiveRoomInfoModel>("rooms")};
    }
    QList<QSharedPointer<CategoryModel>> types;
    QList<QSharedPointer<LiveRoomInfoModel>> rooms;
};

// A game tile of the games tab.
class LiveGameModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(LiveGameModel)
    Q_PROPERTY(QString gameId MEMBER gameId)
    Q_PROPERTY(QString img MEMBER img)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString roomNumber MEMBER roomNumber)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::gameId, &ModelSelf::img, &ModelSelf::name, &ModelSelf::roomNumber};
    }
    static ModelKeyTable keyTable()
    {
        // gameId comes from "id". roomNumber is plain text under its own name and is not parsed
        // into a number here.
        return {ModelKey::rename("gameId", QStringLiteral("id"))};
    }
    QString gameId;
    QString img;
    QString name;
    QString roomNumber;
};

// A page of the games tab: its categories and game tiles.
class LiveGameHomeModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(LiveGameHomeModel)
    Q_PROPERTY(QList<QSharedPointer<CategoryModel>> types MEMBER types)
    Q_PROPERTY(QList<QSharedPointer<LiveGameModel>> games MEMBER games)
public:
    using BaseModel::BaseModel;
    static ModelKeyTable keyTable()
    {
        return {ModelKey::array<CategoryModel>("types"),
                ModelKey::array<LiveGameModel>("games")};
    }
    QList<QSharedPointer<CategoryModel>> types;
    QList<QSharedPointer<LiveGameModel>> games;
};

// A banner: opens a room (type 0) or a web page.
class HomeBannerModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(HomeBannerModel)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString img MEMBER img)
    Q_PROPERTY(QString link MEMBER link)
    Q_PROPERTY(QString roomId MEMBER roomId)
public:
    using BaseModel::BaseModel;
    // There is no key table, so all five properties, roomId included, map under their own names.
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::type, &ModelSelf::name, &ModelSelf::img, &ModelSelf::link, &ModelSelf::roomId};
    }
    QString type;
    QString name;
    QString img;
    QString link;
    QString roomId;
};

// A page of one game's rooms, with the game's banners on the first page.
class LiveGameRoomsModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(LiveGameRoomsModel)
    Q_PROPERTY(QList<QSharedPointer<LiveRoomInfoModel>> rooms MEMBER rooms)
    Q_PROPERTY(QList<QSharedPointer<HomeBannerModel>> banners MEMBER banners)
public:
    using BaseModel::BaseModel;
    static ModelKeyTable keyTable()
    {
        // banners is read from the JSON key "banners"; a missing or null key leaves the list
        // empty.
        return {ModelKey::array<LiveRoomInfoModel>("rooms"),
                ModelKey::array<HomeBannerModel>("banners")};
    }
    QList<QSharedPointer<LiveRoomInfoModel>> rooms;
    QList<QSharedPointer<HomeBannerModel>> banners;
};

// One hot search word.
class SearchHotModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(SearchHotModel)
    Q_PROPERTY(QString name MEMBER name)
public:
    using BaseModel::BaseModel;
    // The only field, read from the JSON key "name".
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::name};
    }
    QString name;
};

// The hot search words.
class SearchHotListModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(SearchHotListModel)
    Q_PROPERTY(QList<QSharedPointer<SearchHotModel>> hot MEMBER hot)
public:
    using BaseModel::BaseModel;
    static ModelKeyTable keyTable()
    {
        // Each element of the "hot" array maps into a SearchHotModel holding one name.
        return {ModelKey::array<SearchHotModel>("hot")};
    }
    QList<QSharedPointer<SearchHotModel>> hot;
};

// A game with its rooms: the reply of the game list request.
class GameListModel : public BaseModel {
    Q_OBJECT
    VELMORA_MODEL(GameListModel)
    Q_PROPERTY(QString gameId MEMBER gameId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QList<QSharedPointer<LiveRoomInfoModel>> rooms MEMBER rooms)
public:
    using BaseModel::BaseModel;
    static QList<QString ModelSelf::*> textMembers()
    {
        return {&ModelSelf::gameId, &ModelSelf::name};
    }
    static ModelKeyTable keyTable()
    {
        // Same shape as HomeRooms2Model: the id comes from "id", the name maps under its own name,
        // and the rooms are mapped as LiveRoomInfoModel elements.
        return {ModelKey::rename("gameId", QStringLiteral("id")),
                ModelKey::array<LiveRoomInfoModel>("rooms")};
    }
    QString gameId;
    QString name;
    QList<QSharedPointer<LiveRoomInfoModel>> rooms;
};

